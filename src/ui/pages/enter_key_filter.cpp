#include "ui/pages/enter_key_filter.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>

#include <utility>

namespace askwell {

EnterKeyFilter::EnterKeyFilter(QObject* parent, std::function<bool()> enabled)
    : QObject(parent), m_enabled(std::move(enabled)) {}

void EnterKeyFilter::Watch(QPlainTextEdit* box, QAbstractButton* send) {
    m_sendOf[box] = send;
    box->installEventFilter(this);
}

bool EnterKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Shift+Enter is a line break, as in every chat program: a plain one, not the box's own
        // line separator, so the prompt's lines travel as any other.
        if (enter && key->modifiers() == Qt::ShiftModifier) {
            if (auto* box = qobject_cast<QPlainTextEdit*>(watched)) {
                box->insertPlainText(QStringLiteral("\n"));
                return true;
            }
        }
        // Enter sends with the option on; with it off, Ctrl+Enter does, as in chat programs.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        const bool sends =
            m_enabled() ? !(modifiers & Qt::ControlModifier) : modifiers == Qt::ControlModifier;
        if (enter && sends) {
            const auto send = m_sendOf.find(watched);
            if (send != m_sendOf.end() && send->second) {
                send->second->click();
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace askwell
