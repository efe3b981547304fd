// The Help menu's windows: the feedback form and the about box.
#include "ui/window/main_window.h"

#include "platform/file_util.h"
#include "ui/dialogs/about_box.h"
#include "ui/dialogs/feedback_form.h"

#include <QAction>
#include <QPointer>

#include <utility>

namespace askwell {

void TAppForm::ConnectHelpMenu() {
    connect(SendFeedback1, &QAction::triggered, this, [this] { SendFeedback1Click(); });
    connect(About1, &QAction::triggered, this, [this] { About1Click(); });
}

void TAppForm::SendFeedback1Click() {
    FeedbackFormSetup setup;
    setup.identity = m_identity;
    setup.caFile = Utf8ToPath(m_environment.caFile);
    setup.serviceOrigin = m_environment.makerOrigin;
    // The window may go while the form is open (the application quits): a guarded pointer, not a
    // stack object, so nothing is deleted twice.
    QPointer<TFeedbackForm> form = new TFeedbackForm(std::move(setup), this);
    form->exec();
    delete form;
}

void TAppForm::About1Click() {
    TAboutBox box(MakeAboutBoxEnvironment(m_environment, m_identity), this);
    box.exec();
}

} // namespace askwell
