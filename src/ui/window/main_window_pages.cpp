// The seven pages of the main page control with their controls, captions, defaults and lists.
#include "ui/window/main_window.h"

#include "requests/image_request.h"
#include "requests/speech_request.h"
#include "requests/transcription_request.h"
#include "ui/desktop/icons.h"
#include "ui/qt_text.h"
#include "ui/views/picture_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <Qsci/qsciscintilla.h>

#include <algorithm>

namespace askwell {

namespace {

constexpr int kSendColumnWidth = 122;
constexpr int kSendButtonWidth = 119;
constexpr int kTextBoxFontPixels = 13;
constexpr int kSaveBarHeight = 33;

QFont TextBoxFont() {
    QFont font;
    font.setPixelSize(kTextBoxFontPixels);
    return font;
}

QFont FixedTextFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(kTextBoxFontPixels);
    return font;
}

QPushButton* MakeSendButton(QWidget* parent, const char* name, int height) {
    auto* button = new QPushButton(AppIcon("send48"), "SEND", parent);
    button->setObjectName(name);
    QFont font;
    font.setPixelSize(13);
    font.setBold(true);
    button->setFont(font);
    button->setFixedWidth(kSendButtonWidth);
    button->setIconSize(QSize(24, 24));
    if (height > 0) {
        button->setFixedHeight(height);
    }
    return button;
}

// Hidden until there is something to save.
QPushButton* MakeSaveButton(QWidget* parent, const char* name) {
    auto* button = new QPushButton(AppIcon("save48"), "Save...", parent);
    button->setObjectName(name);
    button->setIconSize(QSize(24, 24));
    button->setFixedHeight(kSaveBarHeight);
    button->setVisible(false);
    return button;
}

QPlainTextEdit* MakeTextBox(QWidget* parent, const char* name) {
    auto* box = new QPlainTextEdit(parent);
    box->setObjectName(name);
    box->setFont(TextBoxFont());
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return box;
}

// A list is never narrower than its longest item: a clipped size ("1024x102") or model name misleads.
QComboBox* MakeList(QWidget* parent, const char* name, const QStringList& items, int width = 0) {
    auto* list = new QComboBox(parent);
    list->setObjectName(name);
    list->addItems(items);
    list->setCurrentIndex(items.isEmpty() ? -1 : 0);
    if (width > 0) {
        list->setFixedWidth(std::max(width, list->sizeHint().width()));
    }
    return list;
}

// A fixed-width column at least as wide as what it holds needs, so no caption in it is cut.
QWidget* MakeColumnHolder(QWidget* parent, QLayout* column, int width) {
    auto* holder = new QWidget(parent);
    holder->setLayout(column);
    holder->setFixedWidth(std::max(width, holder->sizeHint().width()));
    return holder;
}

PictureView* MakePicture(QWidget* parent, const char* name) {
    auto* picture = new PictureView(parent);
    picture->setObjectName(name);
    return picture;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, int width = 0) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    if (width > 0) {
        button->setFixedWidth(width);
    }
    return button;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, int width = 0) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    if (width > 0) {
        edit->setFixedWidth(width);
    }
    return edit;
}

QWidget* MakePage(QTabWidget* pages, const char* name) {
    auto* page = new QWidget(pages);
    page->setObjectName(name);
    return page;
}

// The image pages' file row: label, path field, "Browse...".
QHBoxLayout* FileRow(QWidget* parent, const QString& label, QLineEdit* edit, QPushButton* browse) {
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    auto* caption = new QLabel(label, parent);
    caption->setBuddy(edit);
    row->addWidget(caption);
    row->addWidget(edit);
    row->addWidget(browse);
    row->addStretch(1);
    return row;
}

QStringList ToStringList(std::span<const std::string_view> items) {
    QStringList list;
    for (std::string_view item : items) {
        list << QString::fromUtf8(item.data(), static_cast<qsizetype>(item.size()));
    }
    return list;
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
    PageControl2->addTab(BuildChatPage(), "Chat");
    PageControl2->addTab(BuildLogPage(), "Conversation Log");
    SetUpEditors();
}

void TAppForm::BuildLogView() {
    SynEditLog = new QsciScintilla(TabSheet3);
    SynEditLog->setObjectName("SynEditLog");
    TabSheet3->layout()->addWidget(SynEditLog);
    SetUpEditor(SynEditLog);
    SetUpEditorView(SynEditLog);
    // Line numbers in a gutter at least three digits wide, measured in the view's own font: measured
    // before the font is given in points, the gutter came out too narrow for one digit.
    SynEditLog->setMarginType(0, QsciScintilla::NumberMargin);
    SynEditLog->setMarginLineNumbers(0, true);
    SynEditLog->setMarginsFont(SynEditLog->font());
    SynEditLog->setMarginWidth(0, QString("0000"));
    QObject::connect(SynEditLog, &QsciScintilla::linesChanged, SynEditLog, [this] {
        const int digits = std::max(3, static_cast<int>(QString::number(SynEditLog->lines()).size()));
        SynEditLog->setMarginWidth(0, QString(digits + 1, '0'));
    });
    SynEditLog->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(SynEditLog, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(SynEditLog->mapToGlobal(at)); });
    LoadTodaysLog();
    ConnectLog();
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

QWidget* TAppForm::BuildChatPage() {
    TabSheet2 = MakePage(PageControl2, "TabSheet2");
    auto* page = new QVBoxLayout(TabSheet2);
    page->setContentsMargins(0, 0, 0, 0);

    Splitter1 = new QSplitter(Qt::Vertical, TabSheet2);
    Splitter1->setObjectName("Splitter1");
    Splitter1->setHandleWidth(5);
    Splitter1->setChildrenCollapsible(false);
    page->addWidget(Splitter1);

    // Input area: quick-prompt strip | prompt box over the attachment row | SEND column.
    Panel1 = new QWidget(Splitter1);
    Panel1->setObjectName("Panel1");
    auto* input = new QGridLayout(Panel1);
    input->setContentsMargins(0, 0, 0, 0);
    input->setSpacing(0);

    auto* strip = new QVBoxLayout;
    strip->setSpacing(0);
    Button20 = new QToolButton(Panel1);
    Button20->setObjectName("Button20");
    Button20->setIcon(AppIcon("Item35"));
    Button20->setToolTip("Quick prompts");
    Button20->setFixedSize(25, 25);
    strip->addWidget(Button20);
    strip->addStretch(1);
    input->addLayout(strip, 0, 0, 2, 1);

    Memo1 = MakeTextBox(Panel1, "Memo1");
    input->addWidget(Memo1, 0, 1);

    auto* sendColumn = new QVBoxLayout;
    sendColumn->setContentsMargins(3, 0, 0, 0);
    sendColumn->setSpacing(4);
    Button3 = MakeSendButton(Panel1, "Button3", 49);
    CheckBox1 = new QCheckBox("Set the behavior", Panel1);
    CheckBox1->setObjectName("CheckBox1");
    CheckBox1->setToolTip("Set the behavior of the assistant");
    sendColumn->addWidget(Button3);
    sendColumn->addWidget(CheckBox1);
    sendColumn->addStretch(1);
    input->addWidget(MakeColumnHolder(Panel1, sendColumn, kSendColumnWidth), 0, 2);

    auto* attachment = new QHBoxLayout;
    attachment->setContentsMargins(0, 2, 0, 0);
    attachment->setSpacing(4);
    EditVision = MakeEdit(Panel1, "EditVision");
    Button22 = MakeButton(Panel1, "Button22", "Browse...", 73);
    auto* attachmentLabel = new QLabel("Image/Audio:", Panel1);
    attachmentLabel->setBuddy(EditVision);
    attachment->addWidget(attachmentLabel);
    attachment->addWidget(EditVision, 1);
    attachment->addWidget(Button22);
    auto* attachmentHolder = new QWidget(Panel1);
    attachmentHolder->setFixedHeight(24);
    attachmentHolder->setLayout(attachment);
    input->addWidget(attachmentHolder, 1, 1);
    input->setColumnStretch(1, 1);
    input->setRowStretch(0, 1);

    // Answer area: find/save strip | HTML view | plain-text view (hidden at start).
    Panel16 = new QWidget(Splitter1);
    Panel16->setObjectName("Panel16");
    auto* answer = new QHBoxLayout(Panel16);
    answer->setContentsMargins(0, 0, 0, 0);
    answer->setSpacing(0);
    auto* tools = new QVBoxLayout;
    tools->setSpacing(0);
    tools->addStretch(1);
    Button25 = new QToolButton(Panel16);
    Button25->setObjectName("Button25");
    Button25->setIcon(AppIcon("search"));
    Button25->setToolTip("Find");
    Button25->setFixedSize(25, 25);
    Button21 = new QToolButton(Panel16);
    Button21->setObjectName("Button21");
    Button21->setIcon(AppIcon("save48"));
    Button21->setToolTip("Save");
    Button21->setFixedSize(25, 25);
    tools->addWidget(Button25);
    tools->addWidget(Button21);
    answer->addLayout(tools);

    PanelBrowser = new QWidget(Panel16);
    PanelBrowser->setObjectName("PanelBrowser");
    // Blank like an empty page until the HTML view, made after the first show, covers it.
    PanelBrowser->setAutoFillBackground(true);
    QPalette browserPalette = PanelBrowser->palette();
    browserPalette.setColor(QPalette::Window, browserPalette.color(QPalette::Base));
    PanelBrowser->setPalette(browserPalette);
    auto* browserLayout = new QVBoxLayout(PanelBrowser);
    browserLayout->setContentsMargins(0, 0, 0, 0);
    answer->addWidget(PanelBrowser, 1);

    SynEditChat = new QsciScintilla(Panel16);
    SynEditChat->setObjectName("SynEditChat");
    SynEditChat->setVisible(false);
    answer->addWidget(SynEditChat, 1);

    Splitter1->addWidget(Panel1);
    Splitter1->addWidget(Panel16);
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({100, 400});
    return TabSheet2;
}

QWidget* TAppForm::BuildLogPage() {
    TabSheet3 = MakePage(PageControl2, "TabSheet3");
    auto* page = new QVBoxLayout(TabSheet3);
    page->setContentsMargins(0, 0, 0, 0);
    return TabSheet3;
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

void TAppForm::SetUpEditor(QsciScintilla* editor) {
    editor->setFont(FixedTextFont());
    editor->setUtf8(true);
    editor->setEdgeMode(QsciScintilla::EdgeNone);
    editor->setFolding(QsciScintilla::NoFoldStyle);
    editor->setAutoIndent(true);
    editor->setIndentationsUseTabs(true);
    editor->setTabIndents(true);
    editor->setBackspaceUnindents(true);
    // Alt+drag selects a column; the caret stays within the text.
    editor->SendScintilla(QsciScintillaBase::SCI_SETMOUSESELECTIONRECTANGULARSWITCH, 1);
    editor->SendScintilla(QsciScintillaBase::SCI_SETVIRTUALSPACEOPTIONS, 0L);
    editor->SendScintilla(QsciScintillaBase::SCI_SETEOLMODE, QsciScintillaBase::SC_EOL_CRLF);
    editor->setFrameShape(QFrame::NoFrame);
    editor->setMarginWidth(1, 0);
    editor->setMarginWidth(2, 0);
}

void TAppForm::SetUpEditors() {
    SetUpEditor(SynEditChat);
    // Chat text view: no gutter, no wrap, read-only.
    SynEditChat->setMarginWidth(0, 0);
    SynEditChat->setWrapMode(QsciScintilla::WrapNone);
    SynEditChat->setReadOnly(true);
}

} // namespace askwell
