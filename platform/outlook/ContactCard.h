#pragma once

#include "platform/outlook/OutlookItems.h"

#include "platform/vcard/VCard.h"

#include <memory>

namespace kestrin::outlook {

// A contact item as a vCard: what the file backend reads and writes.

// The item a card gives: a distribution list for a group card, else a contact with names,
// company, the ten phone fields, notes and an inline photo.
std::shared_ptr<Item> itemFromCard(const vcard::Component& card, const QString& entryId,
                                   std::shared_ptr<ItemStore> store);

// The card for contact: original (the card read from the file, or an empty one) with every
// property the item models replaced, the rest kept, as vCard 3.0.
vcard::Component cardFromContact(const ContactItem& contact, vcard::Component original);

} // namespace kestrin::outlook
