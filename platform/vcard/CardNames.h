#pragma once

#include "platform/vcard/VCard.h"

namespace kestrin::vcard {

// What a card calls its contact, one rule for every reader of cards. Each text is a name:
// control characters become blanks and blanks around it are dropped.
struct CardNames {
    QString given;    // the given name of N; empty when N has no family name
    QString surname;  // the family name of N; without one, FN, else N's given name, else the company
    QString display;  // FN, else the given and family name of N, else the company
    QString company;  // the first part of ORG
};

CardNames namesOf(const Component& card);

// Text made fit for a name: control characters (a NUL, a line break) become blanks, the blanks
// around it are dropped.
QString cleanName(QString text);

} // namespace kestrin::vcard
