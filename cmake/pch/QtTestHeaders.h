// Qt Test, which every test includes; precompiled for the tests only.
#include <QSignalSpy>
#include <QtTest>
