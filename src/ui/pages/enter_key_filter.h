#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>

class QAbstractButton;
class QPlainTextEdit;

namespace askwell {

// Enter in a watched prompt box clicks the SEND of the page the box is on while `enabled` says
// so, instead of breaking the line; otherwise Ctrl+Enter does. Shift+Enter is a plain line break.
class EnterKeyFilter : public QObject {
public:
    EnterKeyFilter(QObject* parent, std::function<bool()> enabled);

    void Watch(QPlainTextEdit* box, QAbstractButton* send);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<bool()> m_enabled;
    std::map<const QObject*, QPointer<QAbstractButton>> m_sendOf;
};

} // namespace askwell
