#pragma once

#include "ui/page_host.h"

#include <QString>
#include <QTabWidget>

#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace askwell {

class ModelConfigs;

// The API Settings panel (PageControl1): the list of configurations bound to the fields of the
// selected one, and the model list buttons. Pages never read its fields; the window hands them
// the current values as an ApiSettings.
class ApiSettingsPanel : public QTabWidget {
    Q_OBJECT

public:
    ApiSettingsPanel(PageHost& host, ModelConfigs& configs, QWidget* parent);

    // The fields as they stand, the key trimmed but its field left as it is.
    ApiSettings Current() const;
    // Trims the key in its field (writing it back only when that changes it) and returns it.
    std::string TrimApiKeyField();
    void Focus(ApiSettingsFocus focus);
    // Puts a model name in the model field.
    void SetModel(const QString& model);
    // The selected configuration's row; -1 when none is.
    int SelectedRow() const;
    // The key field shows the selected configuration's key as the keyring or the file now has it.
    void ShowKeptKey();

    // The list filled and the configuration used last selected (the first when none is known).
    void SelectLastModel();
    // Rows are selected only through the list's setCurrentRow; every selection change (by code or
    // by the user) runs ListView1SelectItem, which loads the fields once.
    void RefreshModelList();
    void SaveCurrentModel();
    void ListView1SelectItem(int row);
    void ListView1Edited(int row, const QString& text);
    void ButtonNewModelClick();
    void ButtonDeleteModelClick();
    void SpinEdit1Exit();
    void Button4Click();
    void Button26Click();
    void Button24Click();

signals:
    // "List API Models" brought the list: the answer's body, to be shown as an answer.
    void ModelListArrived(const std::string& body);

private:
    void BuildFields(QWidget* page);
    void Connect();

    PageHost& m_host;
    ModelConfigs& m_configs;
    // True while the fields are filled from a configuration, so their change handlers do not save.
    bool m_loadingModel = false;

    QListWidget* ListView1 = nullptr;
    QPushButton* ButtonNewModel = nullptr;
    QPushButton* ButtonDeleteModel = nullptr;
    QLineEdit* EditApiUrl = nullptr;
    QLineEdit* EditApiKey = nullptr;
    QToolButton* ButtonShowApiKey = nullptr;
    QPushButton* Button4 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QToolButton* Button26 = nullptr;
    QPushButton* Button24 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QSpinBox* SpinEdit1 = nullptr;
    QLabel* Label4 = nullptr;
    QSpinBox* SpinEditConnection = nullptr;
    QSpinBox* SpinEditResponse = nullptr;
};

} // namespace askwell
