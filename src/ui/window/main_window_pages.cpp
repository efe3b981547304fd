// The main page control with its first two pages, the chat and log pages; the media pages join it
// with the hidden parts (main_window_media.cpp).
#include "ui/window/main_window.h"

#include "ui/pages/chat_page.h"
#include "ui/pages/log_page.h"

#include <QTabWidget>

namespace askwell {

void TAppForm::BuildPages() {
    PageControl2 = new QTabWidget(PanelClient);
    PageControl2->setObjectName("PageControl2");
    m_chatPage = new ChatPage(*this, PageControl2);
    AddGroupPage(kChatGroup, m_chatPage, "Chat");
    m_logPage = new LogPage(*this, PageControl2);
    AddGroupPage(kChatGroup, m_logPage, "Conversation Log");
}

} // namespace askwell
