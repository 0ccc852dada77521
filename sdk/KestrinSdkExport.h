#pragma once

// Symbols of the shared SDK library that plug-ins and hosts link.
#define KESTRIN_SDK_EXPORT __attribute__((visibility("default")))
