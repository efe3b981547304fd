// The API Settings panel: its controls, their wiring, and the values it hands out.
#include "ui/pages/api_settings_panel.h"

#include "config/model_store.h"
#include "platform/text_util.h"
#include "ui/desktop/icons.h"
#include "ui/qt_text.h"
#include "ui/app_environment.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <utility>

namespace askwell {

namespace {

// Fixed height of the whole tab widget, set in the constructor; the fields grid below must fit its
// seven rows inside it.
constexpr int kApiPanelHeight = 217;
// Width of the left column that holds the configuration list and the New and Delete buttons.
constexpr int kModelListWidth = 155;

// Leaving a field: only when the focus moves to another control of the window, not when the window
// itself loses it to another window or a popup.
class FocusLeaveFilter : public QObject {
public:
    // Parented to the object it watches, so the filter and its callback are deleted along with it.
    FocusLeaveFilter(QObject* parent, std::function<void()> onLeave)
        : QObject(parent), m_onLeave(std::move(onLeave)) {}

protected:
    // Calls the callback on a focus-out from a tab, click or shortcut. It then returns the base
    // result, so the event is never swallowed and still reaches the field.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusOut) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                m_onLeave();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onLeave;
};

// The range is set before the value, so the value is clamped against the whole-number range and
// not QSpinBox's default 0 to 99, which would turn 1000 into 99.
QSpinBox* MakeWholeNumberField(QWidget* parent, const char* name, int value) {
    auto* field = new QSpinBox(parent);
    field->setObjectName(name);
    field->setRange(kWholeNumberMin, kWholeNumberMax);
    field->setValue(value);
    field->setFixedWidth(100);
    return field;
}

// The buddy ties the label to its field; the "seconds" labels pass none.
QLabel* MakeLabel(QWidget* parent, const QString& text, QWidget* buddy = nullptr) {
    auto* label = new QLabel(text, parent);
    if (buddy != nullptr) {
        label->setBuddy(buddy);
    }
    return label;
}

} // namespace

// The order matters: the row layout must exist before BuildFields, which adds to it through
// page->layout(), and Connect dereferences every widget, so it runs only once all of them are
// made.
ApiSettingsPanel::ApiSettingsPanel(PageHost& host, ModelConfigs& configs, QWidget* parent)
    : QTabWidget(parent), m_host(host), m_configs(configs) {
    setObjectName("PageControl1");
    setFixedHeight(kApiPanelHeight);
    auto* TabSheet1 = new QWidget(this);
    TabSheet1->setObjectName("TabSheet1");
    addTab(TabSheet1, AppIcon("ai32"), "API Settings");

    auto* row = new QHBoxLayout(TabSheet1);
    row->setContentsMargins(4, 4, 4, 4);

    // Left part: the configuration list with New and Delete below it.
    auto* left = new QWidget(TabSheet1);
    left->setFixedWidth(kModelListWidth);
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->setSpacing(2);
    ListView1 = new QListWidget(left);
    ListView1->setObjectName("ListView1");
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    // A rename starts from the edit key or a click on the already selected row, not from a
    // double-click; the new name reaches the store through the itemChanged handler in Connect.
    ListView1->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    // Keeps the selection visible, in the active colours, when the list has no focus.
    QPalette listPalette = ListView1->palette();
    // The inactive highlight colours are copied from the active ones, so the selected
    // configuration stays marked while the user types in a field.
    listPalette.setColor(QPalette::Inactive, QPalette::Highlight,
                         listPalette.color(QPalette::Active, QPalette::Highlight));
    listPalette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                         listPalette.color(QPalette::Active, QPalette::HighlightedText));
    ListView1->setPalette(listPalette);
    // Grid lines between the rows; a style sheet on items must then draw the selection too.
    ListView1->setStyleSheet("QListWidget::item { border-bottom: 1px solid palette(midlight); }"
                             "QListWidget::item:selected { background: palette(highlight);"
                             " color: palette(highlighted-text); }");
    ButtonNewModel = new QPushButton(AppIcon("add32"), "New", left);
    ButtonNewModel->setObjectName("ButtonNewModel");
    ButtonNewModel->setFixedHeight(26);
    ButtonDeleteModel = new QPushButton(AppIcon("delete32"), "Delete", left);
    ButtonDeleteModel->setObjectName("ButtonDeleteModel");
    ButtonDeleteModel->setFixedHeight(26);
    // Stretch 1 gives the list all the height the two buttons leave.
    leftColumn->addWidget(ListView1, 1);
    leftColumn->addWidget(ButtonNewModel);
    leftColumn->addWidget(ButtonDeleteModel);
    row->addWidget(left);
    BuildFields(TabSheet1);
    Connect();
    setVisible(false);
}

// Right part: the fields of the selected configuration.
void ApiSettingsPanel::BuildFields(QWidget* page) {
    auto* fields = new QWidget(page);
    auto* grid = new QGridLayout(fields);
    grid->setContentsMargins(8, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);

    EditApiUrl = new QLineEdit(fields);
    EditApiUrl->setObjectName("EditApiUrl");
    // Only the starting text: selecting a configuration replaces it with that entry's URL.
    EditApiUrl->setText(QString::fromStdString(m_host.Environment().hosts.openAiOrigin) +
                        "/v1/chat/completions");
    grid->addWidget(MakeLabel(fields, "API URL:", EditApiUrl), 0, 0);
    grid->addWidget(EditApiUrl, 0, 1, 1, 3);

    // The key is a secret: masked, with a button to look at it.
    EditApiKey = new QLineEdit(fields);
    EditApiKey->setObjectName("EditApiKey");
    // Masked by default; the Show button's toggled handler in Connect switches the echo mode both
    // ways.
    EditApiKey->setEchoMode(QLineEdit::Password);
    ButtonShowApiKey = new QToolButton(fields);
    ButtonShowApiKey->setObjectName("ButtonShowApiKey");
    ButtonShowApiKey->setText("Show");
    ButtonShowApiKey->setToolTip("Show the key");
    ButtonShowApiKey->setCheckable(true);
    Button4 = new QPushButton(AppIcon("hint"), "Get API Key", fields);
    Button4->setObjectName("Button4");
    auto* keyRow = new QHBoxLayout;
    keyRow->setSpacing(4);
    keyRow->addWidget(EditApiKey, 1);
    keyRow->addWidget(ButtonShowApiKey);
    grid->addWidget(MakeLabel(fields, "API Key:", EditApiKey), 1, 0);
    grid->addLayout(keyRow, 1, 1, 1, 2);
    grid->addWidget(Button4, 1, 3);

    ComboBox1 = new QComboBox(fields);
    ComboBox1->setObjectName("ComboBox1");
    ComboBox1->setEditable(true);
    ComboBox1->setMaxVisibleItems(30);
    // NoInsert keeps a typed name out of the drop-down, so its entries come only from this default
    // list or from a refresh of the model list.
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    // Built-in names shown until a configuration is selected; selecting one clears these entries
    // and keeps only the entry's model as the text.
    ComboBox1->addItems({"gpt-5.5", "gpt-5.4", "gpt-5.4-mini", "gpt-5.4-nano", "gemma4:e2b", "qwen3.5:2b"});
    ComboBox1->setCurrentText("gpt-5.5");
    Button26 = MakeIconButton(fields, "Button26", "arrow_refresh", "Refresh", {26, 25});
    Button24 = new QPushButton("List API Models", fields);
    Button24->setObjectName("Button24");
    auto* modelRow = new QHBoxLayout;
    modelRow->setSpacing(4);
    modelRow->addWidget(ComboBox1, 1);
    modelRow->addWidget(Button26);
    grid->addWidget(MakeLabel(fields, "Model:", ComboBox1), 2, 0);
    grid->addLayout(modelRow, 2, 1, 1, 2);
    grid->addWidget(Button24, 2, 3);

    // The temperature stays text here, as typed; checking it is left to the store when the entry
    // is saved.
    Edit2 = new QLineEdit("0.1", fields);
    Edit2->setObjectName("Edit2");
    Edit2->setToolTip("Randomness value must be between 0 and 1");
    Edit2->setFixedWidth(100);
    grid->addWidget(MakeLabel(fields, "Temperature:", Edit2), 3, 0);
    grid->addWidget(Edit2, 3, 1);

    SpinEdit1 = MakeWholeNumberField(fields, "SpinEdit1", 1000);
    // Fixed text for the starting 1000 tokens; every later value gets its text from WordsEstimate.
    Label4 = new QLabel("750 words", fields);
    Label4->setObjectName("Label4");
    grid->addWidget(MakeLabel(fields, "Max Tokens:", SpinEdit1), 4, 0);
    grid->addWidget(SpinEdit1, 4, 1);
    grid->addWidget(Label4, 4, 2);

    SpinEditConnection = MakeWholeNumberField(fields, "SpinEditConnection", kDefaultConnectionTimeout);
    grid->addWidget(MakeLabel(fields, "Connection Timeout:", SpinEditConnection), 5, 0);
    grid->addWidget(SpinEditConnection, 5, 1);
    grid->addWidget(MakeLabel(fields, "seconds"), 5, 2);

    SpinEditResponse = MakeWholeNumberField(fields, "SpinEditResponse", kDefaultResponseTimeout);
    grid->addWidget(MakeLabel(fields, "Response Timeout:", SpinEditResponse), 6, 0);
    grid->addWidget(SpinEditResponse, 6, 1);
    grid->addWidget(MakeLabel(fields, "seconds"), 6, 2);

    // Column 2 takes the spare width, so the fixed-width fields and labels stay left; the empty
    // row 7 takes the spare height and pushes the rows up.
    grid->setColumnStretch(1, 0);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(7, 1);
    // The page's layout must be the row layout made in the constructor, so the fields sit to the
    // right of the list.
    static_cast<QHBoxLayout*>(page->layout())->addWidget(fields, 1);
}

void ApiSettingsPanel::Connect() {
    connect(Button4, &QPushButton::clicked, this, &ApiSettingsPanel::Button4Click);
    connect(ButtonShowApiKey, &QToolButton::toggled, this, [this](bool shown) {
        EditApiKey->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        ButtonShowApiKey->setText(shown ? "Hide" : "Show");
        ButtonShowApiKey->setToolTip(shown ? "Hide the key" : "Show the key");
    });
    // A cleared selection gives row -1 and loads nothing, so the fields keep their values until a
    // row is chosen again.
    connect(ListView1, &QListWidget::itemSelectionChanged, this, [this] {
        const int row = SelectedRow();
        if (row >= 0)
            ListView1SelectItem(row);
    });
    // The rename is handled once the editor has closed, so a box it shows does not interrupt the
    // list's own commit.
    connect(ListView1, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        // Row and text are copied now, because the queued call runs later, when a list refresh may
        // already have deleted the item; ListView1Edited checks the row again.
        const int row = ListView1->row(item);
        const QString text = item->text();
        QMetaObject::invokeMethod(
            this, [this, row, text] { ListView1Edited(row, text); }, Qt::QueuedConnection);
    });

    // While m_loadingModel is set, ListView1SelectItem or ShowKeptKey is filling the fields one by
    // one; saving then would store a mix of the old and new entries' values into the selected row.
    const auto save = [this] {
        if (!m_loadingModel)
            SaveCurrentModel();
    };
    connect(EditApiUrl, &QLineEdit::textChanged, this, save);
    // The tooltip always holds the whole URL, which a narrow field may cut off.
    connect(EditApiUrl, &QLineEdit::textChanged, EditApiUrl, &QLineEdit::setToolTip);
    connect(EditApiKey, &QLineEdit::textChanged, this, save);
    connect(ComboBox1, &QComboBox::editTextChanged, this, save);
    connect(Edit2, &QLineEdit::textChanged, this, save);
    // valueChanged fires on every step and every accepted keystroke, so each one stores the entry.
    connect(SpinEditConnection, &QSpinBox::valueChanged, this, save);
    connect(SpinEditResponse, &QSpinBox::valueChanged, this, save);
    // The word estimate follows each change and is updated before the save, so it stays right even
    // when storing fails.
    connect(SpinEdit1, &QSpinBox::valueChanged, this, [this](int value) {
        if (m_loadingModel)
            return;
        Label4->setText(FromUtf8(WordsEstimate(value)));
        SaveCurrentModel();
    });
    // Runs before the spin box's own focus-out handling, which would put back the last valid value.
    SpinEdit1->installEventFilter(new FocusLeaveFilter(SpinEdit1, [this] { SpinEdit1Exit(); }));

    connect(ButtonNewModel, &QPushButton::clicked, this, [this] { ButtonNewModelClick(); });
    connect(ButtonDeleteModel, &QPushButton::clicked, this, [this] { ButtonDeleteModelClick(); });
    connect(Button26, &QToolButton::clicked, this, [this] { Button26Click(); });
    connect(Button24, &QPushButton::clicked, this, [this] { Button24Click(); });
}

// The name comes from the current item, not the selection; with no current item it stays empty
// while the fields still give their values. The token count is the spin box value, not its text.
ApiSettings ApiSettingsPanel::Current() const {
    ApiSettings settings;
    if (const QListWidgetItem* item = ListView1->currentItem())
        settings.configurationName = Utf8(item->text());
    settings.url = Utf8(EditApiUrl->text());
    settings.key = Trim(Utf8(EditApiKey->text()));
    settings.model = Utf8(ComboBox1->currentText());
    settings.temperature = Utf8(Edit2->text());
    settings.maxTokens = SpinEdit1->value();
    settings.connectionTimeoutSeconds = SpinEditConnection->value();
    settings.responseTimeoutSeconds = SpinEditResponse->value();
    return settings;
}

// The text is written back only when trimming changed it, since setText fires textChanged, which
// stores the entry, and moves the cursor; " abc " becomes "abc" and is written back, while "abc"
// is left alone.
std::string ApiSettingsPanel::TrimApiKeyField() {
    const std::string apiKey = Trim(Utf8(EditApiKey->text()));
    if (FromUtf8(apiKey) != EditApiKey->text())
        EditApiKey->setText(FromUtf8(apiKey));
    return apiKey;
}

// This only moves the focus; showing the panel is left to the caller.
void ApiSettingsPanel::Focus(ApiSettingsFocus focus) {
    switch (focus) {
    case ApiSettingsFocus::Key:
        EditApiKey->setFocus();
        break;
    case ApiSettingsFocus::List:
        ListView1->setFocus();
        break;
    case ApiSettingsFocus::Temperature:
        Edit2->setFocus();
        break;
    case ApiSettingsFocus::MaxTokens:
        SpinEdit1->setFocus();
        break;
    }
}

// Only the editable text changes; when no load is running, its editTextChanged stores the value
// into the selected configuration like typing would.
void ApiSettingsPanel::SetModel(const QString& model) {
    ComboBox1->setEditText(model);
}

} // namespace askwell
