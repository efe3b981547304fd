#pragma once

#include <QDialog>
#include <QUrl>

#include <functional>

class QLineEdit;
class QPushButton;
class QToolButton;

namespace askwell {

// "Open URL": asks before a link of an answer is handed to the desktop. Not modal, one per link,
// deletes itself when closed.
class TFormURL : public QDialog {
    Q_OBJECT

public:
    TFormURL(const QUrl& url, std::function<void(const QUrl&)> openUrl, QWidget* parent = nullptr);

    QLineEdit* Edit1 = nullptr;
    QToolButton* ButtonCopy = nullptr;
    QPushButton* ButtonYes = nullptr;
    QPushButton* ButtonNo = nullptr;

    void ButtonYesClick();
    void ButtonCopyClick();

private:
    QUrl m_url;
    std::function<void(const QUrl&)> m_openUrl;
};

} // namespace askwell
