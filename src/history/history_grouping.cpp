/*
 * True without a live conversation, at a new session, or with flow maintenance off.
 */
#include "history_grouping.h"

namespace askwell {

bool StartsNewConversation(const GroupingFacts& facts) {
    return !facts.hasConversation || facts.newSession || !facts.maintainConversation;
}

} // namespace askwell
