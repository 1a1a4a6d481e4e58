// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/EventPump.h"
#include "platform/HttpRequest.h"
#include "platform/SecretStore.h"
#include "test_window/KeyDialog.h"
#include "test_window/KeyOverview.h"
#include "test_window/MessageLine.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;
class QSettings;
class QUrl;

namespace quenlar {

class CatalogueWatch;
class DistributionWindow;
class Error;
class ErrorReporter;
class IntervalTimer;
class KeyPrompt;
class LiveStatistics;
class MessageLine;
class NumberListModel;
class PickDialog;
class PaceStore;
class RunState;
class SessionKeys;
class WindowSettings;
class clsTrueRnd;
struct RememberedWindow;

// What the window needs from outside: where the catalogue lives, where errors go, the
// random source's HTTP client, event pump and store of the pace, how the user picks a file
// to save to, where the settings outlive the run, how a file is opened in the desktop's
// program for it, the keyring, how the user is asked for a key and how the keys are managed.
// The reporter, the request factory and the event pump are required (the window raises
// ObjectNotSet without one); left empty, the folder is the program's, the pace lasts as long as
// the window, the file is picked with the system's dialog, nothing is remembered, files open
// through QDesktopServices, keys given are kept only until the window goes, are asked for with
// KeyDialog and managed with KeysDialog.
struct FormEnvironment {
    QString programFolder;
    std::shared_ptr<ErrorReporter> reporter;
    HttpRequestFactory makeRequest;
    std::shared_ptr<EventPump> eventPump;
    std::shared_ptr<PaceStore> paceStore = {};
    // Given the window and a suggested path, the chosen path; empty when the user cancels.
    std::function<QString(QWidget* parent, const QString& suggested)> chooseSaveFile = {};
    std::shared_ptr<QSettings> settings = {};
    // True when a program took the file.
    std::function<bool(const QUrl&)> openUrl = {};
    std::shared_ptr<SecretStore> keyring = {};
    // Given the window and the key wanted, the key typed; nothing when the user cancels.
    std::function<std::optional<KeyAnswer>(QWidget* parent, const KeyQuestion& question)>
        askForKey = {};
    // Given the window, the catalogue's keys and the one to select, what the user asked of them;
    // nothing when the user cancels.
    std::function<std::optional<std::vector<KeyEdit>>(QWidget* parent, const KeyOverview& keys,
                                                      const QString& selected)>
        editKeys = {};
};

// The program's window: picks a service, holds the settings, prints drawn numbers.
class frmMain final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmMain)

public:
    // Raises ObjectNotSet when the environment lacks the reporter, the factory or the pump.
    explicit frmMain(FormEnvironment environment, QWidget* parent = nullptr);
    ~frmMain() override;

    // Loads the catalogue and fills the service list; raises when that fails.
    void Form_Load();
    // Fills cmbBox with the service names of oRnd and selects its current service.
    void AppendServices(QComboBox& cmbBox, clsTrueRnd& oRnd);

    // The window's random source, created on first use.
    clsTrueRnd& TrueRnd();
    // The catalogue files read: Services.xml beside the program, else the installed one, and
    // the user's when it exists; raises when the program's is in neither place.
    QString cataloguePath() const;

    // Handlers; each may raise, and the event dispatch reports what they raise.
    void cmbService_Click();
    void cmbService_Change();
    // What the service last said it still allows, on the message line and in the figures.
    void showAllowances();
    void txtBufferLenght_Change();
    void txtBufferAccuracy_Change();
    // Checks the speed as Start reads it.
    void txtSpeed_Change();
    void cmdStart_Click();
    void cmdStop_Click();
    void cmdUpdate_Click();
    void tmrPrint_Timer();
    // The list's menu: the selected entry or all entries to the clipboard, all entries to a
    // file, and an empty list with the status labels as at start.
    void mnuCopy_Click();
    void mnuCopyAll_Click();
    void mnuSaveNumbers_Click();
    void mnuClearList_Click();
    // Shows the distribution of what has been drawn, in a window of its own.
    void mnuDistribution_Click();
    // Draws entries of a list fairly from the current service, in a dialog of its own.
    void mnuPick_Click();
    // Opens the user's own catalogue in the desktop's editor, made from a commented example
    // first when there is none.
    void mnuEditServices_Click();
    // The catalogue's keys, where each comes from, and Change and Forget for each.
    void mnuKeys_Click();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Form_Initialize();
    void buildControls();
    void buildListMenu();
    void updateListMenu();
    // Fills cmbBox with the service names of oRnd, selecting nothing.
    void fillServiceList(QComboBox& cmbBox, clsTrueRnd& oRnd);
    // Takes the catalogue read again after a save, keeping the selected service by name.
    void reloadCatalogue();
    void restoreSettings(const RememberedWindow& remembered);
    void saveSettings();
    // Runs a handler for an event and reports what it raises; nothing crosses the event loop.
    // Returns false when the handler raised.
    bool dispatch(const std::function<void()>& handler);
    void report(const QString& message);
    // An error of a handler: reported, and a key a service refused offered for change.
    void reportError(const Error& error);
    // The Keys dialog with the key named selected chosen; what it asks is done after it closes.
    void showKeys(const QString& selected);
    // A fault that needs no dialog: to the message line and standard error.
    void showMessage(const void* source, const QString& message,
                     MessageLine::Lasting lasting = MessageLine::Lasting::News);
    // Runs a settings box's Change handler, if it has one, for the user's edit: a value it refuses
    // marks the box and goes to the message line instead of a dialog.
    void editSetting(QLineEdit* box, void (frmMain::*change)());
    // What a value the box holds and the random source takes will do that cannot be meant;
    // empty when there is nothing to say.
    QString settingWarning(const QLineEdit* box);
    // The timer interval of the speed box; raises, naming the box, what Start would raise.
    std::int32_t speedInterval() const;
    // Marks the box with the fault, or, given none, takes the mark and its message away.
    void markBox(QLineEdit* box, const QString& fault);
    // Writes a box's text and runs its Change handler, also when the text is unchanged.
    void writeText(QLineEdit* box, const QString& text, void (frmMain::*change)());
    // Selects an entry of cmbService and runs its Click handler.
    void selectService(std::int32_t index);
    // Gets a batch as Update does; false when no request was sent for want of a key.
    bool updateBuffer();
    // Stop's click: gives the waits up when there are any, else stops printing.
    void stopClicked();
    // The current service's name, for the message line while it is waited for.
    QString waitedServiceName() const;

    FormEnvironment m_environment;
    std::shared_ptr<SessionKeys> m_keys; // the keys of this run before the keyring
    std::unique_ptr<KeyPrompt> m_keyPrompt;
    std::unique_ptr<WindowSettings> m_settings;
    std::unique_ptr<clsTrueRnd> m_trueRnd;
    char m_fallbacks = 0;  // its address keys the message line's fallback reports
    char m_allowances = 0; // and what the service said it still allows
    char m_updates = 0;    // and what an Update brought

    QGroupBox* frameSettings = nullptr;
    QWidget* picSettings = nullptr;
    QComboBox* cmbService = nullptr;
    QLineEdit* txtBufferLenght = nullptr;
    QLineEdit* txtBufferAccuracy = nullptr;
    QLineEdit* txtSpeed = nullptr;
    QLineEdit* txtMultiplier = nullptr;
    QLabel* lblService = nullptr;
    QLabel* lblBufferLenght = nullptr;
    QLabel* lblBufferAccurecy = nullptr;
    QLabel* lblSpeed = nullptr;
    QLabel* lblMultiplier = nullptr;
    QLabel* lblDescription = nullptr;
    QPushButton* cmdUpdate = nullptr;
    QPushButton* cmdStop = nullptr;
    QPushButton* cmdStart = nullptr;
    QGroupBox* statStatus = nullptr;
    QWidget* picStatus = nullptr;
    QLabel* lblAverage = nullptr;
    QLabel* lblNumbers = nullptr;
    QLabel* lblBufferStatus = nullptr;
    QListView* lstNumbers = nullptr;
    NumberListModel* m_numbers = nullptr; // the entries of lstNumbers
    IntervalTimer* tmrPrint = nullptr;
    MessageLine* lblMessage = nullptr;
    QMenu* mnuNumbers = nullptr;
    QAction* mnuCopy = nullptr;
    QAction* mnuCopyAll = nullptr;
    QAction* mnuSaveNumbers = nullptr;
    QAction* mnuClearList = nullptr;
    QAction* mnuDistribution = nullptr;
    QAction* mnuPick = nullptr;
    QAction* mnuEditServices = nullptr;
    QAction* mnuKeys = nullptr;
    QString m_savePath; // the last file saved to, offered again
    bool m_iconAsked = false;
    // What the random source has delivered, for the distribution window.
    std::unique_ptr<LiveStatistics> m_statistics;
    DistributionWindow* m_distribution = nullptr; // made when first asked for
    PickDialog* m_pick = nullptr;                 // while it is open: told of the pace's holds

    RunState* m_run = nullptr;             // Stopped or Running, and the waits for a service
    CatalogueWatch* m_catalogue = nullptr; // also the key of its messages
    int m_handlersRunning = 0;             // the catalogue is not read again under a handler
};

} // namespace quenlar
