// The picture and audio pages in the window: made with the hidden parts, their commands forwarded,
// and the "Save Images" option that names the folder every received picture is copied into.
#include "ui/window/main_window.h"

#include "ui/pages/enter_key_filter.h"
#include "ui/pages/picture_page.h"
#include "ui/pages/speech_to_text_page.h"
#include "ui/pages/text_to_speech_page.h"
#include "ui/qt_text.h"

#include <QAction>
#include <QTabWidget>

namespace askwell {

// Each page is created under PageControl2 and then placed in its group. Because AddGroupPage
// appends to the end of the group's run of tabs, the call order sets the tab order within the
// image and audio groups.
void TAppForm::BuildMediaPages() {
    PageHost& host = *this;
    m_createImagePage = new PicturePage(PictureMode::Create, host, PageControl2);
    m_imageVariationPage = new PicturePage(PictureMode::Variation, host, PageControl2);
    m_editImagePage = new PicturePage(PictureMode::Edit, host, PageControl2);
    m_speechToTextPage = new SpeechToTextPage(host, PageControl2);
    m_textToSpeechPage = new TextToSpeechPage(host, PageControl2);
    AddGroupPage(kImageGroup, m_createImagePage, "Create Image");
    AddGroupPage(kImageGroup, m_imageVariationPage, "Create Image Variation");
    AddGroupPage(kImageGroup, m_editImagePage, "Edit Image");
    AddGroupPage(kAudioGroup, m_speechToTextPage, "Speech to Text");
    AddGroupPage(kAudioGroup, m_textToSpeechPage, "Text to Speech");
    // Only the create-image page is given the Enter-key filter here, and m_enterFilter must
    // already exist when this runs.
    m_createImagePage->SendOnEnter(*m_enterFilter);

    // The menu has already flipped the check mark; the command decides it from the state before.
    connect(SaveImages1, &QAction::triggered, this, [this] {
        // By the time triggered fires, Qt has already flipped the check. Flipping it back restores
        // the state from before the click, which SaveImages1Click tests. For example, clicking an
        // unchecked item checks it, this line unchecks it, and the handler then asks for a folder.
        SaveImages1->setChecked(!SaveImages1->isChecked());
        SaveImages1Click();
    });
}

void TAppForm::SaveImages1Click() {
    // Checked means a folder is stored. Clicking it then clears both the check and the stored
    // folder, which stops pictures from being copied.
    if (SaveImages1->isChecked()) {
        SaveImages1->setChecked(false);
        m_settings->SetImageDirectory("");
        return;
    }
    // An empty result, with no folder picked, leaves the item unchecked and the stored folder
    // unchanged.
    const QString folder = PickRememberedFolder();
    if (folder.isEmpty())
        return;
    m_settings->SetImageDirectory(Utf8(folder));
    // The check is set only after the folder has been stored, so if SetImageDirectory throws, the
    // item stays unchecked.
    SaveImages1->setChecked(true);
}

void TAppForm::SaveImage(const std::filesystem::path& tempimage) {
    // The namespace qualifier makes this call the free function; without it, the call would
    // resolve to this member and recurse.
    askwell::SaveImage(*this, tempimage);
}

void TAppForm::ComboBoxImageModelChange() {
    m_createImagePage->FillSizes();
}
// The numbered button handlers only forward to the page that owns the control: the create page
// takes 5 and 6, the variation page 8, 7 and 9, and the edit page 11, 10 and 12.
void TAppForm::Button5Click() {
    m_createImagePage->Send();
}
void TAppForm::Button6Click() {
    m_createImagePage->SavePicture();
}
void TAppForm::Button8Click() {
    m_imageVariationPage->BrowsePicture();
}
void TAppForm::Button7Click() {
    m_imageVariationPage->Send();
}
void TAppForm::Button9Click() {
    m_imageVariationPage->SavePicture();
}
void TAppForm::Button11Click() {
    m_editImagePage->BrowsePicture();
}
void TAppForm::Button10Click() {
    m_editImagePage->Send();
}
void TAppForm::Button12Click() {
    m_editImagePage->SavePicture();
}

// The audio buttons forward the same way: 17 to 19 go to text-to-speech, while 14 to 16 and
// CheckBox2 go to speech-to-text.
void TAppForm::Button17Click() {
    m_textToSpeechPage->Send();
}
void TAppForm::Button18Click() {
    m_textToSpeechPage->SaveSpeech();
}
void TAppForm::Button19Click() {
    m_textToSpeechPage->PlayOrStop();
}
void TAppForm::Button14Click() {
    m_speechToTextPage->BrowseAudio();
}
void TAppForm::Button15Click() {
    m_speechToTextPage->Send();
}
void TAppForm::Button16Click() {
    m_speechToTextPage->SaveTranscript();
}
void TAppForm::CheckBox2Click() {
    m_speechToTextPage->AutoDetectChanged();
}

} // namespace askwell
