// The seven pages of the main page control: the chat and log pages, and the media pages with their
// controls, captions, defaults and lists.
#include "ui/window/main_window.h"

#include "requests/image_request.h"
#include "requests/speech_request.h"
#include "requests/transcription_request.h"
#include "ui/desktop/icons.h"
#include "ui/pages/chat_page.h"
#include "ui/pages/log_page.h"
#include "ui/pages/page_controls.h"
#include "ui/qt_text.h"
#include "ui/views/picture_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace askwell {

namespace {

QWidget* MakePage(QTabWidget* pages, const char* name) {
    auto* page = new QWidget(pages);
    page->setObjectName(name);
    return page;
}

// The right-hand column of the picture variation and edit pages: SEND 10 below the top, the size
// list under it.
QWidget* MakeSendColumn(QWidget* parent, QWidget* send, QWidget* sizes) {
    auto* column = new QVBoxLayout;
    column->setContentsMargins(3, 10, 0, 0);
    column->setSpacing(3);
    column->addWidget(send);
    column->addWidget(sizes);
    column->addStretch(1);
    return MakeColumnHolder(parent, column, kSendColumnWidth);
}

} // namespace

void TAppForm::BuildPages() {
    PageControl2 = new QTabWidget(PanelClient);
    PageControl2->setObjectName("PageControl2");
    m_chatPage = new ChatPage(*this, PageControl2);
    PageControl2->addTab(m_chatPage, "Chat");
    m_logPage = new LogPage(*this, PageControl2);
    PageControl2->addTab(m_logPage, "Conversation Log");
}

void TAppForm::BuildMediaPages() {
    // Hidden until their group's button shows them.
    const int first = PageControl2->count();
    PageControl2->addTab(BuildCreateImagePage(), "Create Image");
    PageControl2->addTab(BuildImageVariationPage(), "Create Image Variation");
    PageControl2->addTab(BuildEditImagePage(), "Edit Image");
    PageControl2->addTab(BuildSpeechToTextPage(), "Speech to Text");
    PageControl2->addTab(BuildTextToSpeechPage(), "Text to Speech");
    for (int page = first; page < PageControl2->count(); ++page) {
        PageControl2->setTabVisible(page, false);
    }
}

QWidget* TAppForm::BuildCreateImagePage() {
    TabSheet4 = MakePage(PageControl2, "TabSheet4");
    auto* page = new QVBoxLayout(TabSheet4);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto* top = new QWidget(TabSheet4);
    top->setFixedHeight(120);
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(0, 0, 0, 0);
    Memo3 = MakeTextBox(top, "Memo3");
    topRow->addWidget(Memo3, 1);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(3, 0, 0, 0);
    column->setSpacing(3);
    Button5 = MakeSendButton(top, "Button5", 0);
    Button5->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    column->addWidget(Button5, 1);
    QStringList models;
    QStringList sizes;
    for (const ImageModelRule& rule : ImageModelRules()) {
        models << QString::fromUtf8(rule.item.data(), static_cast<qsizetype>(rule.item.size()));
        sizes << ToStringList(rule.sizes);
    }
    ComboBoxImageModel = MakeList(top, "ComboBoxImageModel", models, 106);
    // Sized for every model's sizes, then filled from the chosen model's by the model change handler.
    ComboBox2 = MakeList(top, "ComboBox2", sizes, 106);
    ComboBox2->clear();
    ComboBox10 = MakeList(top, "ComboBox10", ToStringList(kImageBackgrounds), 106);
    const int listWidth = std::max({ComboBoxImageModel->width(), ComboBox2->width(), ComboBox10->width()});
    for (QComboBox* list : {ComboBoxImageModel, ComboBox2, ComboBox10})
        list->setFixedWidth(listWidth);
    column->addWidget(ComboBoxImageModel);
    column->addWidget(ComboBox2);
    column->addWidget(ComboBox10);
    topRow->addWidget(MakeColumnHolder(top, column, kSendColumnWidth));
    page->addWidget(top);

    Image1 = MakePicture(TabSheet4, "Image1");
    page->addWidget(Image1, 1);
    Button6 = MakeSaveButton(TabSheet4, "Button6");
    page->addWidget(Button6);
    return TabSheet4;
}

QWidget* TAppForm::BuildImageVariationPage() {
    TabSheet5 = MakePage(PageControl2, "TabSheet5");
    auto* page = new QVBoxLayout(TabSheet5);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto* top = new QWidget(TabSheet5);
    top->setFixedHeight(70);
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(6, 6, 0, 0);
    Edit3 = MakeEdit(top, "Edit3", 252);
    Button8 = MakeButton(top, "Button8", "Browse...");
    auto* left = new QVBoxLayout;
    left->addLayout(FileRow(top, "Image File:", Edit3, Button8));
    left->addStretch(1);
    topRow->addLayout(left, 1);
    Button7 = MakeSendButton(top, "Button7", 33);
    ComboBox3 = MakeList(top, "ComboBox3", ToStringList(kImageEditSizes), 92);
    topRow->addWidget(MakeSendColumn(top, Button7, ComboBox3));
    page->addWidget(top);

    Image2 = MakePicture(TabSheet5, "Image2");
    page->addWidget(Image2, 1);
    Button9 = MakeSaveButton(TabSheet5, "Button9");
    page->addWidget(Button9);
    return TabSheet5;
}

QWidget* TAppForm::BuildEditImagePage() {
    TabSheet6 = MakePage(PageControl2, "TabSheet6");
    auto* page = new QVBoxLayout(TabSheet6);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto* top = new QWidget(TabSheet6);
    top->setFixedHeight(70);
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(6, 4, 0, 0);
    Edit4 = MakeEdit(top, "Edit4", 252);
    Button11 = MakeButton(top, "Button11", "Browse...");
    Memo4 = new QPlainTextEdit(top);
    Memo4->setObjectName("Memo4");
    Memo4->setFixedSize(388, 32);
    Memo4->setPlaceholderText(Tr("Describe the change to the picture"));
    auto* left = new QVBoxLayout;
    left->setSpacing(2);
    left->addLayout(FileRow(top, "Image File:", Edit4, Button11));
    left->addWidget(Memo4);
    left->addStretch(1);
    topRow->addLayout(left, 1);
    Button10 = MakeSendButton(top, "Button10", 33);
    ComboBox4 = MakeList(top, "ComboBox4", ToStringList(kImageEditSizes), 92);
    topRow->addWidget(MakeSendColumn(top, Button10, ComboBox4));
    page->addWidget(top);

    Image3 = MakePicture(TabSheet6, "Image3");
    page->addWidget(Image3, 1);
    Button12 = MakeSaveButton(TabSheet6, "Button12");
    page->addWidget(Button12);
    return TabSheet6;
}

QWidget* TAppForm::BuildSpeechToTextPage() {
    TabSheet7 = MakePage(PageControl2, "TabSheet7");
    auto* page = new QVBoxLayout(TabSheet7);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto* top = new QWidget(TabSheet7);
    top->setFixedHeight(70);
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(6, 6, 0, 0);
    Edit5 = MakeEdit(top, "Edit5", 252);
    Button14 = MakeButton(top, "Button14", "Browse...");
    CheckBox2 = new QCheckBox("Auto Detect", top);
    CheckBox2->setObjectName("CheckBox2");
    CheckBox2->setChecked(true);
    ComboBox5 = MakeList(top, "ComboBox5", ToStringList(TranscriptionLanguages()));
    ComboBox5->setCurrentIndex(static_cast<int>(kDefaultTranscriptionLanguage));
    ComboBox5->setEnabled(false);
    auto* languageRow = new QHBoxLayout;
    languageRow->setSpacing(4);
    auto* languageLabel = new QLabel("Language:", top);
    languageLabel->setBuddy(ComboBox5);
    languageRow->addWidget(languageLabel);
    languageRow->addWidget(CheckBox2);
    languageRow->addWidget(ComboBox5);
    languageRow->addStretch(1);
    auto* left = new QVBoxLayout;
    left->setSpacing(4);
    left->addLayout(FileRow(top, "Audio File:", Edit5, Button14));
    left->addLayout(languageRow);
    left->addStretch(1);
    topRow->addLayout(left, 1);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(3, 4, 0, 0);
    column->setSpacing(3);
    Button15 = MakeSendButton(top, "Button15", 33);
    ComboBox9 = MakeList(top, "ComboBox9", ToStringList(kTranscriptionModels));
    column->addWidget(Button15);
    column->addWidget(ComboBox9);
    column->addStretch(1);
    topRow->addWidget(MakeColumnHolder(top, column, 145));
    page->addWidget(top);

    Memo6 = MakeTextBox(TabSheet7, "Memo6");
    Memo6->setReadOnly(true);
    QPalette palette = Memo6->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    Memo6->setPalette(palette);
    page->addWidget(Memo6, 1);
    Button16 = MakeSaveButton(TabSheet7, "Button16");
    page->addWidget(Button16);
    return TabSheet7;
}

QWidget* TAppForm::BuildTextToSpeechPage() {
    TabSheet8 = MakePage(PageControl2, "TabSheet8");
    auto* page = new QHBoxLayout(TabSheet8);
    page->setContentsMargins(0, 0, 0, 0);

    // The text box and, under it, the bar of Play/Stop and "Save..." share one panel, whose width
    // sizes Play/Stop (ResizePlayButton).
    auto* panel = new QWidget(TabSheet8);
    auto* left = new QVBoxLayout(panel);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    Memo5 = MakeTextBox(panel, "Memo5");
    Memo5->setPlainText(
        QString::fromUtf8(kSpeechDefaultText.data(), static_cast<qsizetype>(kSpeechDefaultText.size())));
    left->addWidget(Memo5, 1);
    auto* bar = new QWidget(panel);
    bar->setFixedHeight(39);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(0, 0, 0, 0);
    barRow->setSpacing(0);
    Button19 = new QPushButton(AppIcon("play"), "Play", bar);
    Button19->setObjectName("Button19");
    Button19->setVisible(false);
    // ResizePlayButton sizes it through its maximum width only: a fixed width would become the
    // window's minimum and keep a widened window from narrowing again.
    Button19->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    Button18 = new QPushButton(AppIcon("save48"), "Save...", bar);
    Button18->setObjectName("Button18");
    Button18->setVisible(false);
    Button18->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    barRow->addWidget(Button19, 1);
    barRow->addWidget(Button18, 1);
    left->addWidget(bar);
    page->addWidget(panel, 1);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(3, 0, 0, 0);
    column->setSpacing(3);
    Button17 = MakeSendButton(TabSheet8, "Button17", 50);
    ComboBox8 = MakeList(TabSheet8, "ComboBox8", ToStringList(kSpeechModels));
    ComboBox7 = MakeList(TabSheet8, "ComboBox7", ToStringList(kSpeechVoices));
    ComboBox7->setMaxVisibleItems(20);
    column->addWidget(Button17);
    column->addWidget(ComboBox8);
    column->addWidget(ComboBox7);
    column->addStretch(1);
    page->addWidget(MakeColumnHolder(TabSheet8, column, kSendColumnWidth));
    return TabSheet8;
}

} // namespace askwell
