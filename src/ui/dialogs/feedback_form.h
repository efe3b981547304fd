#pragma once

#include "config/identity.h"
#include "services/feedback.h"
#include "services/post_form.h"

#include <QDialog>

#include <filesystem>
#include <string>

class QEvent;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace askwell {

class RequestRunner;

// Who sends the feedback and where it goes.
struct FeedbackFormSetup {
    ProductIdentity identity; // product name for the title; window title and version for the form fields
    std::string serviceOrigin = DefaultMakerOrigin();
    std::filesystem::path caFile; // trust anchors of a test service; empty: the system's
    long timeoutMs = kFeedbackTimeoutMs;
};

// "Send Feedback": an optional like or dislike mark, a message and an optional reply address, posted
// to the maker's feedback service. Shown modally; made for each use.
class TFeedbackForm : public QDialog {
    Q_OBJECT

public:
    explicit TFeedbackForm(FeedbackFormSetup setup, QWidget* parent = nullptr);
    ~TFeedbackForm() override;

    // A press on the like (Panel4, Image1) or dislike (Panel5, Image2) choice; only the left button
    // chooses.
    void Image1MouseDown(Qt::MouseButton button);
    void Image2MouseDown(Qt::MouseButton button);
    // Checks the input and sends it; closes the window once the service has confirmed it.
    void BitBtn1Click();

    FeedbackMark Mark() const { return m_mark; }
    const FeedbackFormSetup& Setup() const { return m_setup; }
    // Runs the post off the window's thread; closing the form or Esc cancels it.
    RequestRunner* Runner() const { return m_runner; }

    QFrame* Panel4 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Panel4Caption = nullptr;
    QFrame* Panel5 = nullptr;
    QLabel* Image2 = nullptr;
    QLabel* Panel5Caption = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* BitBtn1 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetMark(FeedbackMark mark);
    // Keeps Memo1 within kFeedbackMessageMaxLength by cutting the end of what was just put in.
    void LimitMessageLength();

    FeedbackFormSetup m_setup;
    FeedbackMark m_mark = FeedbackMark::None;
    RequestRunner* m_runner = nullptr; // child of the form
    // Where the text that the last edit of Memo1 put in ends.
    int m_lastInsertEnd = 0;
    bool m_limiting = false;
};

} // namespace askwell
