#pragma once

namespace askwell {

// What decides whether an exchange continues a conversation.
struct GroupingFacts {
    bool hasConversation = false; // the chat page names a conversation, and it is still in the store
    bool newSession = false;
    bool maintainConversation = false;
};

// A conversation ends at "New Session" and after every exchange when Maintain Conversation Flow is
// off. Another configuration continues it: its earlier turns go with the next prompt, so the history
// keeps them together, each exchange with its own configuration.
bool StartsNewConversation(const GroupingFacts& facts);

} // namespace askwell
