#pragma once

#include <string_view>

namespace askwell {

// What decides whether an exchange continues a conversation.
struct GroupingFacts {
    bool hasConversation = false; // the chat page names a conversation, and it is still in the store
    std::string_view conversationConfiguration;
    std::string_view configuration; // of the exchange
    bool newSession = false;
    bool maintainConversation = false;
};

// A conversation ends at "New Session", at a change of configuration, and after every exchange
// when Maintain Conversation Flow is off.
bool StartsNewConversation(const GroupingFacts& facts);

} // namespace askwell
