// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_window/frmMain.h"

#include "platform/Program.h"
#include "random_source/CatalogueLocation.h"
#include "random_source/clsTrueRnd.h"
#include "random_source/Conversions.h"
#include "random_source/Error.h"
#include "random_source/LayeredCatalogue.h"
#include "random_source/RequestPlan.h"
#include "test_window/AllowanceText.h"
#include "test_window/ApplicationIcon.h"
#include "test_window/CatalogueWatch.h"
#include "test_window/DistributionWindow.h"
#include "test_window/ErrorReporter.h"
#include "test_window/FaultOutline.h"
#include "test_window/FramePacer.h"
#include "test_window/IntervalTimer.h"
#include "test_window/KeyPrompt.h"
#include "test_window/KeyringWait.h"
#include "test_window/KeysDialog.h"
#include "test_window/LiveStatistics.h"
#include "test_window/MessageLine.h"
#include "test_window/NamedComboBoxAccessible.h"
#include "test_window/NumberListModel.h"
#include "test_window/NumberListView.h"
#include "test_window/PickDialog.h"
#include "test_window/RunState.h"
#include "test_window/SaveWhole.h"
#include "test_window/SessionKeys.h"
#include "test_window/WholeLines.h"
#include "test_window/WindowPlacement.h"
#include "test_window/WindowSettings.h"

#include <QAbstractItemView>
#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QUrl>

#include <cmath>
#include <cstdio>
#include <limits>
#include <tuple>
#include <utility>

namespace quenlar {

namespace {

// The layout is drawn in twips; 15 twips make one pixel at 96 dots per inch.
QRect twips(int left, int top, int width, int height)
{
    // Integer division drops any remainder: twips(3720, 2160, 3615, 3015) gives 248, 144, 241, 201
    // pixels. The window's 7545 by 7170 twips come out even, at 503 by 478.
    return {left / 15, top / 15, width / 15, height / 15};
}

// The widget is built with the given arguments followed by the parent. The parent then owns it and
// deletes it with itself. Its object name is the one given, so findChild can find it by name.
template <typename W, typename... Args>
W* place(QWidget* parent, const char* name, QRect geometry, Args&&... args)
{
    auto* w = new W(std::forward<Args>(args)..., parent);
    w->setObjectName(QLatin1String(name));
    w->setGeometry(geometry);
    return w;
}

// The layout was drawn for "MS Sans Serif" 8.25 pt; where it is missing a sans-serif face
// of the same pixel size keeps the captions inside their boxes.
QFont windowFont(bool bold)
{
    // The substitutes are tried in the order listed when no "MS Sans Serif" face is installed.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Microsoft Sans Serif"),
                                QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                                QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans")});
    QFont font(QStringLiteral("MS Sans Serif"));
    // 8.25 pt at 96 dots per inch is 8.25 × 96 / 72 = 11 pixels. A pixel size keeps the twips
    // layout true on any scale.
    font.setPixelSize(11);
    font.setBold(bold); // set either way, so that a panel does not inherit the frame's bold
    return font;
}

QGroupBox* frame(QWidget* parent, const char* name, const QString& caption, QRect geometry)
{
    // Only the frame's own font is bold. The panel inside sets its own font back.
    auto* box = place<QGroupBox>(parent, name, geometry, caption);
    box->setFont(windowFont(true));
    return box;
}

QWidget* panel(QGroupBox* parent, const char* name, QRect geometry)
{
    auto* p = place<QWidget>(parent, name, geometry);
    p->setFont(windowFont(false)); // only the frame's caption is bold
    return p;
}

QLabel* label(QWidget* parent, const char* name, const QString& caption, QRect geometry,
              QWidget* buddy)
{
    // The buddy takes the focus on the caption's mnemonic, so Alt+E on "S&ervice:" focuses
    // cmbService. All three status labels name lstNumbers, so Alt+N, Alt+A and Alt+B each focus
    // the list.
    auto* l = place<QLabel>(parent, name, geometry, caption);
    l->setBuddy(buddy);
    return l;
}

// What a control is for, where a person looks for it: its name for a screen reader, and the
// explanation as tooltip, What's This and accessible description.
void explain(QWidget* control, const QString& name, const QString& explanation)
{
    // The name is always set. With an empty explanation the description, What's This and tooltip
    // keep what they had, as labels and frames call it.
    control->setAccessibleName(name);
    if (explanation.isEmpty())
        return;
    control->setAccessibleDescription(explanation);
    control->setWhatsThis(explanation);
    control->setToolTip(explanation);
}

// The status labels' captions at start, before anything is printed.
QString numbersCaption()
{
    // Also used by mnuClearList_Click, so that a cleared list shows the same captions as a new
    // window.
    return QStringLiteral("&Numbers: ");
}
QString averageCaption()
{
    return QStringLiteral("&Average: ");
}
QString bufferCaption()
{
    return QStringLiteral("&Buffer:");
}

// Used when the environment gives no openUrl; the constructor puts it in place.
bool openWithDesktop(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

QString chooseSaveFileWithDialog(QWidget* parent, const QString& suggested)
{
    // Returns an empty string when the user cancels, which mnuSaveNumbers_Click takes as nothing
    // to do.
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Save numbers"), suggested,
                                        QStringLiteral("Text files (*.txt);;All files (*)"));
}

} // namespace

// CustomizeWindowHint with only the title, system menu and close hints gives a window without
// minimise or maximise buttons.
frmMain::frmMain(FormEnvironment environment, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint)
    , m_environment(std::move(environment))
    , m_statistics(std::make_unique<LiveStatistics>())
{
    // The program wires these; a window without one could not report or wait.
    if (!m_environment.reporter)
        throw Error(ErrorKind::ObjectNotSet,
                    QStringLiteral("the window was given no error reporter"));
    // Each missing hook throws before any control is built, so no half-made window is left to
    // show.
    if (!m_environment.makeRequest)
        throw Error(ErrorKind::ObjectNotSet,
                    QStringLiteral("the window was given no way to make HTTP request objects"));
    if (!m_environment.eventPump)
        throw Error(ErrorKind::ObjectNotSet, QStringLiteral("the window was given no event pump"));
    // An empty folder, a missing save chooser, URL opener or key editor are filled in with the
    // program's own; only the three above are required.
    if (m_environment.programFolder.isEmpty())
        m_environment.programFolder = programFolder();
    if (!m_environment.chooseSaveFile)
        m_environment.chooseSaveFile = chooseSaveFileWithDialog;
    if (!m_environment.openUrl)
        m_environment.openUrl = openWithDesktop;
    if (!m_environment.editKeys)
        m_environment.editKeys = KeysDialog::edit;
    // Every question to the keyring is a wait the window shows and Stop gives up.
    m_keys = std::make_shared<SessionKeys>(
        m_environment.keyring ? std::make_shared<KeyringWait>(
                                    m_environment.keyring, [this] { m_run->beginKeyringWait(); },
                                    [this] { m_run->endKeyringWait(); })
                              : nullptr);
    // The prompt shares m_keys with the random source. Its messages go to the message line keyed
    // by their source, so each source can later clear its own.
    m_keyPrompt = std::make_unique<KeyPrompt>(
        m_keys, m_environment.askForKey, *this,
        [this](const void* source, const QString& message) { showMessage(source, message); });
    // A null store in the environment gives a WindowSettings that reads nothing and writes
    // nothing.
    m_settings = std::make_unique<WindowSettings>(m_environment.settings);
    Form_Initialize();
    buildControls();
    // Parented to the window, which owns and deletes it.
    new FramePacer(this); // a tick every millisecond is painted once a frame
    // The keyring-wait callbacks and the catalogue's idle test dereference m_run when they are
    // called, not when they are made. So none of them may run before this line.
    m_run = new RunState(
        {cmdStart, cmdStop, cmdUpdate, frameSettings, lblMessage}, m_environment.eventPump,
        [this] { return waitedServiceName(); }, this);
    // Connected straight to cmdStop_Click, not through dispatch.
    connect(m_run, &RunState::stopAfterWait, this, &frmMain::cmdStop_Click);
    // The catalogue changes only while the window is idle: no handler running, no printing.
    m_catalogue = new CatalogueWatch(
        m_environment.programFolder,
        [this] { return m_handlersRunning > 0 || m_run->running() || m_run->waiting(); }, this);
    // Reloads go through dispatch, so a failure is reported and m_handlersRunning counts the
    // reload as a running handler.
    connect(m_catalogue, &CatalogueWatch::changed, this,
            [this] { dispatch([this] { reloadCatalogue(); }); });
    // Found and gone are both keyed by m_catalogue, so a gone fault clears the standing message
    // its finding left.
    connect(m_catalogue, &CatalogueWatch::faultFound, this, [this](const QString& message) {
        showMessage(m_catalogue, message, MessageLine::Lasting::Standing);
    });
    connect(m_catalogue, &CatalogueWatch::faultGone, this,
            [this] { lblMessage->clearMessage(m_catalogue); });
}

frmMain::~frmMain() = default;

void frmMain::Form_Initialize()
{
    InitCommonControls();
}

void frmMain::buildControls()
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Quenlar"));
    // 503 by 478 pixels, a fixed size that matches the twips layout.
    setFixedSize(7545 / 15, 7170 / 15);
    setFont(windowFont(false));

    // Each box and label below is placed in twips relative to its parent panel.
    frameSettings =
        frame(this, "frameSettings", QStringLiteral("Settings:"), twips(3720, 2160, 3615, 3015));
    picSettings = panel(frameSettings, "picSettings", twips(120, 240, 3375, 2655));
    cmbService = place<QComboBox>(picSettings, "cmbService", twips(1440, 210, 1815, 315));
    // Only the listed services can be chosen; no typed name.
    cmbService->setEditable(false);
    // The starting texts 128, 2, 100 and 10000 stay only until Form_Load writes the remembered
    // texts over them.
    txtBufferLenght = place<QLineEdit>(picSettings, "txtBufferLenght", twips(1440, 570, 1815, 285),
                                       QStringLiteral("128"));
    txtBufferAccuracy = place<QLineEdit>(picSettings, "txtBufferAccuracy",
                                         twips(1440, 930, 1815, 285), QStringLiteral("2"));
    txtSpeed = place<QLineEdit>(picSettings, "txtSpeed", twips(1440, 1290, 1815, 285),
                                QStringLiteral("100"));
    txtMultiplier = place<QLineEdit>(picSettings, "txtMultiplier", twips(1440, 1650, 1815, 285),
                                     QStringLiteral("10000"));
    lblService = label(picSettings, "lblService", QStringLiteral("S&ervice:"),
                       twips(120, 240, 1215, 255), cmbService);
    lblBufferLenght = label(picSettings, "lblBufferLenght", QStringLiteral("B&uffer length:"),
                            twips(120, 585, 975, 255), txtBufferLenght);
    lblBufferAccurecy = label(picSettings, "lblBufferAccurecy", QStringLiteral("B&uffer accuracy:"),
                              twips(120, 945, 1215, 255), txtBufferAccuracy);
    lblSpeed = label(picSettings, "lblSpeed", QStringLiteral("S&peed:"),
                     twips(120, 1305, 1215, 255), txtSpeed);
    lblMultiplier = label(picSettings, "lblMultiplier", QStringLiteral("&Multiplier:"),
                          twips(120, 1665, 1215, 255), txtMultiplier);
    lblDescription = place<QLabel>(picSettings, "lblDescription", twips(120, 2130, 3135, 495));
    lblDescription->setTextFormat(Qt::PlainText);
    lblDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop); // wrapped by cmbService_Change

    cmdUpdate = place<QPushButton>(this, "cmdUpdate", twips(6120, 5400, 1215, 375),
                                   QStringLiteral("&Update"));
    cmdStop =
        place<QPushButton>(this, "cmdStop", twips(4920, 5400, 1215, 375), QStringLiteral("S&top"));
    // Nothing runs yet, so Stop starts disabled.
    cmdStop->setEnabled(false);
    // Heard during a blocked wait, so that the wait can be given up.
    cmdStop->setProperty(kLiveWhileBlocked, true);
    cmdStart = place<QPushButton>(this, "cmdStart", twips(3720, 5400, 1215, 375),
                                  QStringLiteral("&Start"));

    statStatus = frame(this, "statStatus", QStringLiteral("Status:"), twips(3720, 240, 3615, 1695));
    picStatus = panel(statStatus, "picStatus", twips(120, 240, 3375, 1335));
    // The list's parent is the window itself, not the status frame. The status labels that name it
    // as buddy lie inside the frame.
    lstNumbers = place<NumberListView>(this, "lstNumbers", twips(120, 120, 3375, 6885));
    // The model's parent is the view, so it is deleted with it.
    m_numbers = new NumberListModel(lstNumbers);
    lstNumbers->setModel(m_numbers);
    lstNumbers->setSelectionMode(QAbstractItemView::SingleSelection);
    lstNumbers->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstNumbers->setUniformItemSizes(true); // tens of thousands of entries stay quick
    // The status labels are buddies of the list, whose numbers they describe.
    lblAverage =
        label(picStatus, "lblAverage", averageCaption(), twips(120, 600, 2655, 255), lstNumbers);
    lblNumbers =
        label(picStatus, "lblNumbers", numbersCaption(), twips(120, 240, 2775, 255), lstNumbers);
    lblBufferStatus = label(picStatus, "lblBufferStatus", bufferCaption(),
                            twips(120, 960, 2775, 255), lstNumbers);

    // Its interval is set by Start and set back to 0 by Stop and by closing.
    tmrPrint = new IntervalTimer(this);
    tmrPrint->setObjectName(QStringLiteral("tmrPrint"));

    // The free area below the buttons and right of the list.
    lblMessage = place<MessageLine>(this, "lblMessage", twips(3720, 5880, 3615, 1125));
    // Built after lstNumbers and m_numbers, whose actions and signals it takes.
    buildListMenu();

    installNamedComboBoxAccessible(); // before the box is first asked for
    explain(cmbService, QStringLiteral("Service"),
            QStringLiteral("The service to draw from. Choosing one sets the buffer length to its "
                           "largest batch."));
    // The popup list gets a name of its own for screen readers.
    cmbService->view()->setAccessibleName(QStringLiteral("Services"));
    explain(txtBufferLenght, QStringLiteral("Buffer length"),
            QStringLiteral("How many raw values one request asks for. It is fitted into the "
                           "service's limits when the request goes out; the next batch is "
                           "fetched when nine tenths of this one are used."));
    explain(txtBufferAccuracy, QStringLiteral("Buffer accuracy"),
            QStringLiteral("How many raw values are averaged into one drawn number. 1 makes every "
                           "number equally likely; more make them bunch towards the middle."));
    explain(txtSpeed, QStringLiteral("Speed"),
            QStringLiteral("Milliseconds between two numbers: a bigger number prints more slowly. "
                           "0 prints nothing."));
    explain(txtMultiplier, QStringLiteral("Multiplier"),
            QStringLiteral("Each drawn number, from 0 to 1, is multiplied by this and cut to a "
                           "whole number before it is listed."));
    // An empty explanation sets only the accessible name. The description's own text and tooltip
    // are set by cmbService_Change.
    explain(lblDescription, QStringLiteral("Service description"), {});
    explain(lstNumbers, QStringLiteral("Numbers drawn"),
            QStringLiteral("The numbers printed so far, the newest last. Its menu (right-click, "
                           "or Shift+F10) copies and saves them and opens the Distribution "
                           "window."));
    explain(lblNumbers, QStringLiteral("Numbers"),
            QStringLiteral("How many numbers the list holds."));
    explain(lblAverage, QStringLiteral("Average"),
            QStringLiteral("The average of the numbers in the list."));
    explain(lblBufferStatus, QStringLiteral("Buffer"),
            QStringLiteral("How much of the fetched batch is used: 0% is a fresh batch, 100% is "
                           "all of it."));
    explain(cmdStart, QStringLiteral("Start"),
            QStringLiteral("Fetch a batch and print numbers at the speed set."));
    explain(cmdStop, QStringLiteral("Stop"),
            QStringLiteral("Stop printing, and give up a wait for a service; the list is kept."));
    explain(cmdUpdate, QStringLiteral("Update"), QStringLiteral("Fetch a fresh batch now."));
    explain(frameSettings, QStringLiteral("Settings"), {});
    explain(statStatus, QStringLiteral("Status"), {});

    // Focus order of the controls that take the focus; labels and frames never do.
    QWidget* order[] = {lstNumbers, cmdStart,          cmdStop,         cmdUpdate, txtMultiplier,
                        txtSpeed,   txtBufferAccuracy, txtBufferLenght, cmbService};
    // Chains neighbours pairwise: nine controls make eight calls, lstNumbers, then cmdStart, and
    // so on to cmbService.
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    // A choice of the entry already selected counts as a click too.
    connect(cmbService, &QComboBox::activated, this,
            [this](int) { dispatch([this] { cmbService_Click(); }); });
    // textEdited fires only on typing, not on setText. So restoreSettings and writeText run the
    // handlers themselves.
    connect(txtBufferLenght, &QLineEdit::textEdited, this, [this](const QString&) {
        dispatch([this] { editSetting(txtBufferLenght, &frmMain::txtBufferLenght_Change); });
    });
    connect(txtBufferAccuracy, &QLineEdit::textEdited, this, [this](const QString&) {
        dispatch([this] { editSetting(txtBufferAccuracy, &frmMain::txtBufferAccuracy_Change); });
    });
    connect(txtSpeed, &QLineEdit::textEdited, this, [this](const QString&) {
        dispatch([this] { editSetting(txtSpeed, &frmMain::txtSpeed_Change); });
    });
    // The multiplier is read by every tick; here it is only looked at.
    connect(txtMultiplier, &QLineEdit::textEdited, this,
            [this](const QString&) { dispatch([this] { editSetting(txtMultiplier, nullptr); }); });
    // Start, Update, the service box and the boxes all run through dispatch, which reports what
    // they throw.
    connect(cmdStart, &QPushButton::clicked, this,
            [this] { dispatch([this] { cmdStart_Click(); }); });
    // Not through dispatch: stopClicked itself decides whether to dispatch.
    connect(cmdStop, &QPushButton::clicked, this, &frmMain::stopClicked);
    connect(cmdUpdate, &QPushButton::clicked, this,
            [this] { dispatch([this] { cmdUpdate_Click(); }); });
    // The timer's timeout does not go through dispatch, so its exceptions are caught here.
    connect(tmrPrint, &IntervalTimer::timeout, this, [this] {
        // One fault, one report: a failing tick stops the printing before it is reported.
        try {
            // A wait given up with WaitAbandoned ends the tick quietly: there is nothing to
            // report.
            tmrPrint_Timer();
        } catch (const WaitAbandoned&) {
        } catch (const Error& e) {
            dispatch([this] { cmdStop_Click(); });
            // Reported after the stop is dispatched, so no further tick runs into the same
            // failure.
            reportError(e);
        } catch (const std::exception& e) {
            dispatch([this] { cmdStop_Click(); });
            // A failure that is no Error is shown by its what() text alone.
            report(QString::fromUtf8(e.what()));
        }
    });
}

// Built on first use. The request maker, event pump, pace store and m_keys it takes are shared
// with the window.
clsTrueRnd& frmMain::TrueRnd()
{
    if (!m_trueRnd) {
        m_trueRnd = std::make_unique<clsTrueRnd>(m_environment.makeRequest, m_environment.eventPump,
                                                 m_environment.paceStore, m_keys);
        // A failed asynchronous reply that no draw waits for. While printing, printing stops
        // as for a failing tick, so that one outage gives one report; a refill that fails
        // after Stop interrupts nothing and gets no dialog.
        m_trueRnd->setBatchObserver([this](const RawBuffer& batch) {
            // Each arriving batch is added to the statistics, then the allowance notice and an
            // open distribution window are refreshed.
            m_statistics->addBatch(batch, *m_trueRnd);
            showAllowances();
            if (m_distribution)
                m_distribution->statisticsChanged();
        });
        m_trueRnd->setTurnObserver([this](const QDateTime& turn) {
            // The time the service holds requests until goes to the run state and to a pick dialog
            // if one is open.
            m_run->heldUntil(turn);
            if (m_pick)
                m_pick->heldUntil(turn);
        });
        // A source of a mix that failed while another could stand in: told, not stopped for.
        m_trueRnd->setFallbackObserver(
            [this](const QString& message) { showMessage(&m_fallbacks, message); });
        // The message is keyed by the random source. updateBuffer clears the same key, &rnd, when
        // a new batch is asked for.
        m_trueRnd->setAsyncErrorHandler([this](const Error& e) {
            if (m_run->running()) {
                dispatch([this] { cmdStop_Click(); });
                reportError(e);
            } else {
                showMessage(m_trueRnd.get(), e.report());
            }
        });
    }
    return *m_trueRnd;
}

QString frmMain::cataloguePath() const
{
    // Used in the error for an empty service list, which names where the services are read from.
    return m_catalogue->paths();
}

void frmMain::Form_Load()
{
    // Builds the random source before the catalogue is loaded into it.
    clsTrueRnd& rnd = TrueRnd();
    LayeredCatalogue catalogue = m_catalogue->load();
    // The services are handed over before a program fault is thrown, so the source holds what was
    // read even then. The watch starts only without such a fault.
    rnd.ReplaceServices(std::move(catalogue.services));
    if (catalogue.programFault)
        throw catalogue.programFault->error;
    m_catalogue->watch();
    // Read after the services are known, so that a remembered name can be matched against them.
    const RememberedWindow remembered = m_settings->read();
    // A remembered service that is gone leaves the first selected.
    for (std::int32_t i = 1; i <= rnd.ServiceCount(); ++i)
        if (!remembered.service.isEmpty() && rnd.ServiceName(i) == remembered.service) {
            rnd.CurrentService = i;
            break;
        }
    // Fills the box and runs the click handler, which sets the buffer length to the service's
    // largest batch. restoreSettings runs after it, so a remembered length wins.
    AppendServices(*cmbService, rnd);
    restoreSettings(remembered);
    // The user's services that could not be read are left out; the others serve.
    for (const CatalogueFault& fault : catalogue.userFaults)
        showMessage(m_catalogue, fault.report(QStringLiteral("The other services are loaded.")),
                    MessageLine::Lasting::Standing);
}

// A remembered text that its handler refuses is not thrown out of Form_Load. editSetting catches
// the error and marks the box instead.
void frmMain::restoreSettings(const RememberedWindow& remembered)
{
    // Through the boxes' handlers, as if typed, so that the random source follows them.
    const std::tuple<QLineEdit*, void (frmMain::*)(), const std::optional<QString>&> edited[] = {
        {txtBufferLenght, &frmMain::txtBufferLenght_Change, remembered.bufferLength},
        {txtBufferAccuracy, &frmMain::txtBufferAccuracy_Change, remembered.bufferAccuracy},
        {txtSpeed, &frmMain::txtSpeed_Change, remembered.speed},
        {txtMultiplier, nullptr, remembered.multiplier},
    };
    for (const auto& [box, change, text] : edited)
        if (text) {
            // Only present texts are written; an absent one leaves the starting text.
            box->setText(*text);
            editSetting(box, change);
        }
    if (remembered.geometry)
        restoreGeometry(*remembered.geometry);
    if (remembered.distributionOpen) {
        m_distribution = new DistributionWindow(*m_statistics, this);
        // An absent geometry restores from empty bytes, which QWidget::restoreGeometry refuses,
        // leaving the window where it was built.
        m_distribution->restoreGeometry(remembered.distributionGeometry.value_or(QByteArray()));
        // Remembered on a larger screen, or at a smaller scale, it may not fit this one.
        if (const QScreen* on = m_distribution->screen()) {
            // Moved and, where larger, cut to the screen's available area.
            const QRect fitted = fittedInto(m_distribution->geometry(), on->availableGeometry());
            m_distribution->resize(fitted.size());
            m_distribution->move(fitted.topLeft());
        }
        m_distribution->show();
    }
}

void frmMain::saveSettings()
{
    // currentIndex is -1 only while the box holds no entry.
    if (cmbService->currentIndex() < 0)
        return; // a window that never loaded has nothing to remember
    // The texts are always given, so each write replaces them. The distribution geometry is given
    // only once that window exists; before, the kept one stays.
    m_settings->write({
        cmbService->currentText(),
        txtBufferLenght->text(),
        txtBufferAccuracy->text(),
        txtSpeed->text(),
        txtMultiplier->text(),
        saveGeometry(),
        m_distribution && m_distribution->isVisible(),
        m_distribution ? std::optional(m_distribution->saveGeometry()) : std::nullopt,
    });
}

void frmMain::reloadCatalogue()
{
    clsTrueRnd& rnd = TrueRnd();
    // No new catalogue leaves the services and the selection as they were.
    std::optional<LayeredCatalogue> catalogue = m_catalogue->reread(rnd);
    if (!catalogue)
        return;
    // Taken before the services are replaced, since indexes after the replacement point into the
    // new list.
    const std::optional<ServiceInfo> selected = rnd.ServiceRecord(rnd.CurrentService);
    rnd.ReplaceServices(std::move(catalogue->services));
    // 1-based, like every service index here: the first service when the old one is gone or none
    // was selected.
    std::int32_t index = 1;
    if (selected)
        for (std::int32_t i = 1; i <= rnd.ServiceCount(); ++i)
            if (rnd.ServiceName(i) == selected->Name) {
                index = i;
                break;
            }
    rnd.CurrentService = index;
    // The whole record is compared, not only the name. A service of the same name whose record
    // changed goes through AppendServices, and its buffer length is reset to the new largest
    // batch.
    if (selected && rnd.ServiceRecord(index) == selected) {
        // The same service as before: its boxes keep what the user set.
        fillServiceList(*cmbService, rnd);
        // Quiet, so no box signal answers the new index and the user's boxes stay as they were.
        const QSignalBlocker quiet(cmbService);
        cmbService->setCurrentIndex(index - 1);
        return;
    }
    // A different service, or none before: selected and set up as if clicked.
    AppendServices(*cmbService, rnd);
}

void frmMain::buildListMenu()
{
    mnuCopy = new QAction(QStringLiteral("&Copy"), lstNumbers);
    mnuCopy->setObjectName(QStringLiteral("mnuCopy"));
    // WidgetShortcut: Ctrl+C copies a number only while the list has the focus, and copies text in
    // the boxes.
    mnuCopy->setShortcut(QKeySequence::Copy);
    mnuCopy->setShortcutContext(Qt::WidgetShortcut);
    mnuCopyAll = new QAction(QStringLiteral("Copy &all"), lstNumbers);
    mnuCopyAll->setObjectName(QStringLiteral("mnuCopyAll"));
    mnuSaveNumbers = new QAction(QStringLiteral("&Save numbers\u2026"), lstNumbers);
    mnuSaveNumbers->setObjectName(QStringLiteral("mnuSaveNumbers"));
    mnuSaveNumbers->setShortcut(QKeySequence::Save);
    mnuSaveNumbers->setShortcutContext(Qt::WindowShortcut); // the list is all there is to save
    mnuClearList = new QAction(QStringLiteral("C&lear list"), lstNumbers);
    mnuClearList->setObjectName(QStringLiteral("mnuClearList"));
    mnuDistribution = new QAction(QStringLiteral("&Distribution\u2026"), lstNumbers);
    mnuDistribution->setObjectName(QStringLiteral("mnuDistribution"));
    mnuDistribution->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    mnuDistribution->setShortcutContext(Qt::WindowShortcut);
    mnuPick = new QAction(QStringLiteral("&Pick from a list\u2026"), lstNumbers);
    mnuPick->setObjectName(QStringLiteral("mnuPick"));
    mnuPick->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    mnuPick->setShortcutContext(Qt::WindowShortcut);
    mnuEditServices = new QAction(QStringLiteral("&Edit my services\u2026"), lstNumbers);
    mnuEditServices->setObjectName(QStringLiteral("mnuEditServices"));
    mnuEditServices->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    mnuEditServices->setShortcutContext(Qt::WindowShortcut);
    // A shortcut works only for actions added to a widget. mnuKeys has none and is left out.
    lstNumbers->addActions({mnuCopy, mnuCopyAll, mnuSaveNumbers, mnuClearList, mnuDistribution,
                            mnuPick, mnuEditServices});
    mnuKeys = new QAction(QStringLiteral("&Keys\u2026"), lstNumbers);
    mnuKeys->setObjectName(QStringLiteral("mnuKeys"));

    mnuNumbers = new QMenu(lstNumbers);
    mnuNumbers->setObjectName(QStringLiteral("mnuNumbers"));
    mnuNumbers->addActions({mnuCopy, mnuCopyAll});
    mnuNumbers->addSeparator();
    mnuNumbers->addAction(mnuSaveNumbers);
    mnuNumbers->addSeparator();
    mnuNumbers->addAction(mnuClearList);
    mnuNumbers->addSeparator();
    mnuNumbers->addAction(mnuPick);
    mnuNumbers->addSeparator();
    mnuNumbers->addAction(mnuDistribution);
    mnuNumbers->addSeparator();
    mnuNumbers->addAction(mnuEditServices);
    mnuNumbers->addAction(mnuKeys);
    lstNumbers->setContextMenuPolicy(Qt::CustomContextMenu);
    // The list's context menu position comes in viewport coordinates, so it is mapped from the
    // viewport.
    connect(lstNumbers, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        mnuNumbers->popup(lstNumbers->viewport()->mapToGlobal(at));
    });
    // Shift+F10 opens context menus elsewhere on the desktop; Qt knows only the menu key.
    auto* menuKeys = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), lstNumbers, nullptr,
                                   nullptr, Qt::WidgetShortcut);
    // Opens at the middle of the visible list, as no mouse point is known.
    connect(menuKeys, &QShortcut::activated, this, [this] {
        mnuNumbers->popup(
            lstNumbers->viewport()->mapToGlobal(lstNumbers->viewport()->rect().center()));
    });

    // Every menu handler runs through dispatch, like the buttons.
    const std::pair<QAction*, void (frmMain::*)()> handlers[] = {
        {mnuCopy, &frmMain::mnuCopy_Click},
        {mnuCopyAll, &frmMain::mnuCopyAll_Click},
        {mnuSaveNumbers, &frmMain::mnuSaveNumbers_Click},
        {mnuClearList, &frmMain::mnuClearList_Click},
        {mnuDistribution, &frmMain::mnuDistribution_Click},
        {mnuPick, &frmMain::mnuPick_Click},
        {mnuEditServices, &frmMain::mnuEditServices_Click},
        {mnuKeys, &frmMain::mnuKeys_Click},
    };
    for (const auto& [action, handler] : handlers)
        connect(action, &QAction::triggered, this,
                [this, handler] { dispatch([this, handler] { (this->*handler)(); }); });

    // Any change of rows, a reset or a new selection enables and disables the entries again.
    connect(m_numbers, &QAbstractItemModel::rowsInserted, this, &frmMain::updateListMenu);
    connect(m_numbers, &QAbstractItemModel::rowsRemoved, this, &frmMain::updateListMenu);
    connect(m_numbers, &QAbstractItemModel::modelReset, this, &frmMain::updateListMenu);
    connect(lstNumbers->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &frmMain::updateListMenu);
    // Run once at build, so that an empty list starts with the list-bound entries disabled.
    updateListMenu();
}

void frmMain::updateListMenu()
{
    // Copy needs a selected row; Copy all, Save and Clear need only a row. The other entries stay
    // enabled.
    const bool listed = m_numbers->rowCount() > 0;
    mnuCopy->setEnabled(lstNumbers->selectionModel()->hasSelection());
    mnuCopyAll->setEnabled(listed);
    mnuSaveNumbers->setEnabled(listed);
    mnuClearList->setEnabled(listed);
}

void frmMain::AppendServices(QComboBox& cmbBox, clsTrueRnd& oRnd)
{
    fillServiceList(cmbBox, oRnd);
    // The source's 1-based CurrentService becomes the box's 0-based index.
    selectService(checkedSub(oRnd.CurrentService, 1));
}

void frmMain::fillServiceList(QComboBox& cmbBox, clsTrueRnd& oRnd)
{
    {
        // Qt selects the first entry by itself; the Click handler runs below instead.
        const QSignalBlocker quiet(&cmbBox);
        // Signals are blocked only around the clearing and filling; the width is set after.
        cmbBox.clear();
        const std::int32_t count = oRnd.ServiceCount();
        for (std::int32_t i = 1; i <= count; ++i)
            cmbBox.addItem(oRnd.ServiceName(i));
    }
    // The box keeps its size; its list opens wide enough for the longest name.
    QAbstractItemView* list = cmbBox.view();
    // The widest name plus the list's frame on both sides. A scroll bar's width is added when the
    // list holds more entries than it shows at once.
    int wanted = list->sizeHintForColumn(0) + 2 * list->frameWidth();
    if (cmbBox.count() > cmbBox.maxVisibleItems())
        wanted += list->verticalScrollBar()->sizeHint().width();
    // Only the popup grows; the box keeps its drawn width.
    list->window()->setMinimumWidth(wanted); // the popup that holds the list
}

void frmMain::selectService(std::int32_t index)
{
    // The index must fit -32768 to 32767 before it is compared with the box's count.
    if (index < std::numeric_limits<std::int16_t>::min() ||
        index > std::numeric_limits<std::int16_t>::max())
        throw Error(
            ErrorKind::Overflow,
            QStringLiteral("the list index %1 does not fit a 16-bit signed integer").arg(index));
    // An empty box gives an error naming the catalogue path, so index 0 with no services says
    // where none were found.
    if (index < 0 || index >= cmbService->count())
        throw Error(ErrorKind::InvalidPropertyValue,
                    cmbService->count() == 0
                        ? QStringLiteral("the service list is empty: %1 holds no service")
                              .arg(cataloguePath())
                        : QStringLiteral("the service list has no entry %1").arg(index));
    {
        // Selected quietly, then the handler runs once explicitly, also when the index was already
        // current.
        const QSignalBlocker quiet(cmbService);
        cmbService->setCurrentIndex(index);
    }
    cmbService_Click();
}

void frmMain::cmbService_Click()
{
    cmbService_Change();
}

void frmMain::cmbService_Change()
{
    clsTrueRnd& rnd = TrueRnd();
    // The box's 0-based index becomes the source's 1-based one.
    rnd.CurrentService = cmbService->currentIndex() + 1;
    // Runs txtBufferLenght_Change and marks the box, as a typed length would.
    writeText(txtBufferLenght, QString::number(rnd.ServiceMax(rnd.CurrentService)),
              &frmMain::txtBufferLenght_Change);
    const QString description = rnd.ServiceDescription(rnd.CurrentService);
    // Cut to the label's whole lines, with "…" where the text does not fit. The tooltip keeps the
    // full text.
    lblDescription->setText(
        wholeLines(description, lblDescription->font(), lblDescription->size()));
    lblDescription->setToolTip(description);
    lblDescription->setAccessibleDescription(description); // its text may be cut
    // The box is narrower than some names.
    cmbService->setToolTip(cmbService->currentText() + QStringLiteral("\n\n") +
                           cmbService->whatsThis());
    showAllowances();
}

void frmMain::showAllowances()
{
    clsTrueRnd& rnd = TrueRnd();
    // No notice when the current index is no service; an empty notice clears the message and the
    // statistics' line alike.
    const QString notice = rnd.IsService(rnd.CurrentService)
                               ? allowanceNotice(rnd.ServiceName(rnd.CurrentService),
                                                 rnd.allowancesTold(rnd.CurrentService))
                               : QString();
    if (notice.isEmpty())
        lblMessage->clearMessage(&m_allowances);
    else
        lblMessage->renewMessage(&m_allowances, notice, false);
    m_statistics->setLeft(notice);
}

void frmMain::txtBufferLenght_Change()
{
    try {
        // Errors from reading the text are thrown again with the box named, as "Buffer length: "
        // and the message.
        TrueRnd().BufferLenght = toWholeInt32(leadingNumber(txtBufferLenght->text()));
    } catch (const Error& e) {
        throw Error(e.kind(), QStringLiteral("Buffer length: %1").arg(e.message()));
    }
}

void frmMain::txtBufferAccuracy_Change()
{
    try {
        // Read with strictNumber, and 1 or more: "0" or "-3" is refused with a message that quotes
        // the box's text.
        const std::int32_t accuracy = toWholeInt32(strictNumber(txtBufferAccuracy->text()));
        if (accuracy < 1)
            throw Error(ErrorKind::InvalidPropertyValue,
                        QStringLiteral("\"%1\" is below 1; a drawn number is the mean of at "
                                       "least one raw value")
                            .arg(txtBufferAccuracy->text()));
        TrueRnd().BufferAccuracy = accuracy;
    } catch (const Error& e) {
        throw Error(e.kind(), QStringLiteral("Buffer accuracy: %1").arg(e.message()));
    }
}

void frmMain::cmdUpdate_Click()
{
    // Nothing is told when no request went, since updateBuffer already showed why.
    if (!updateBuffer())
        return;
    // What came, where the user looks: the list shows nothing of it until numbers are printed.
    clsTrueRnd& rnd = TrueRnd();
    // The count in the locale's number format, and "value" only for exactly one.
    const qsizetype values = rnd.buffer().size();
    lblMessage->tell(&m_updates,
                     QStringLiteral("%1 %2 from \"%3\".")
                         .arg(QLocale().toString(values),
                              values == 1 ? QStringLiteral("value") : QStringLiteral("values"),
                              rnd.ServiceName(rnd.CurrentService)));
}

bool frmMain::updateBuffer()
{
    clsTrueRnd& rnd = TrueRnd();
    // A late failure and what the last Update brought are old news once a new batch is asked for.
    lblMessage->clearMessage(&rnd);
    lblMessage->clearMessage(&m_updates);
    // Not sent when the service said it would refuse it.
    if (const std::optional<clsTrueRnd::Shortfall> shortfall = rnd.shortfall()) {
        // A message keyed by &rnd, so the next request clears it.
        showMessage(&rnd, allowanceRefusal(rnd.ServiceName(rnd.CurrentService), *shortfall));
        return false;
    }
    // Asked before the wait begins: the dialog is the user's, not part of the wait.
    if (!m_keyPrompt->keysReady(rnd))
        return false;
    // Cleared only once a request is going out.
    lblMessage->clearMessage(&m_fallbacks);
    // The scope guard ends the wait also when UpdateBuffer throws, as WaitAbandoned does when Stop
    // gives it up.
    m_run->beginWait(true);
    const auto waited = qScopeGuard([this] { m_run->endWait(); });
    rnd.UpdateBuffer(false);
    return true;
}

void frmMain::cmdStart_Click()
{
    // A speed the timer cannot take is refused before a request goes: its batch would be wasted.
    std::int32_t interval = 0;
    try {
        // An invalid speed marks the Speed box and returns without any request.
        interval = speedInterval();
    } catch (const Error& e) {
        markBox(txtSpeed, e.report());
        return;
    }
    // A mark the box still carries is looked at again: the speed may be fine by now.
    if (const auto* outline = txtSpeed->findChild<FaultOutline*>(); outline && !outline->isHidden())
        markBox(txtSpeed, settingWarning(txtSpeed));
    // If no batch came, the timer keeps interval 0 and nothing starts. An exception passes on to
    // dispatch.
    if (!updateBuffer())
        return;
    // The interval is set before the run state is told it runs.
    tmrPrint->setInterval(interval);
    m_run->setRunning(true);
}

std::int32_t frmMain::speedInterval() const
{
    try {
        // The same reading as Start uses; errors are thrown again headed "Speed: ".
        const std::int32_t interval = toWholeInt32(leadingNumber(txtSpeed->text()));
        IntervalTimer::requireInterval(interval);
        return interval;
    } catch (const Error& e) {
        throw Error(e.kind(), QStringLiteral("Speed: %1").arg(e.message()));
    }
}

void frmMain::txtSpeed_Change()
{
    speedInterval(); // read again by Start; here only checked
}

void frmMain::cmdStop_Click()
{
    // Interval 0, as closing also sets, and then the run state is told it stopped.
    tmrPrint->setInterval(0);
    m_run->setRunning(false);
}

void frmMain::stopClicked()
{
    // Inside a blocked wait Stop only gives the waits up; its handler runs once they have.
    if (!m_run->giveUpWait())
        dispatch([this] { cmdStop_Click(); });
}

QString frmMain::waitedServiceName() const
{
    // Before the random source exists, or with no service at the index, the wait names "the
    // service".
    const std::int32_t index = m_trueRnd ? m_trueRnd->CurrentService : 0;
    return m_trueRnd && m_trueRnd->IsService(index) ? m_trueRnd->ServiceName(index)
                                                    : QStringLiteral("the service");
}

void frmMain::tmrPrint_Timer()
{
    clsTrueRnd& rnd = TrueRnd();
    double number = 0;
    {
        // Paired with endWait by the scope guard, so a RandomNumber that throws still ends the
        // wait.
        m_run->beginWait(false);
        const auto waited = qScopeGuard([this] { m_run->endWait(); });
        number = rnd.RandomNumber();
    }
    // The statistics take the raw drawn number, before the multiplier.
    m_statistics->addDrawn(number, rnd);
    if (m_distribution)
        m_distribution->statisticsChanged();
    // Read from the box on every tick, so an edited multiplier counts from the next number.
    const double multiplier = leadingNumber(txtMultiplier->text());

    // Truncated toward zero: 0.73456 × 10000 = 7345.6 lists 7345, and with -10000 it lists -7345.
    m_numbers->append(std::trunc(multiplier * number));
    const QModelIndex entry = m_numbers->index(m_numbers->rowCount() - 1);
    // Selects the newest row and scrolls it into view.
    lstNumbers->setCurrentIndex(entry);
    lstNumbers->scrollTo(entry);

    lblNumbers->setText(QStringLiteral("&Numbers: ") + numberText(m_numbers->rowCount()));
    // Floored to whole percent: BufferUsed 0.457 shows 45%.
    lblBufferStatus->setText(QStringLiteral("&Buffer:    ") +
                             numberText(std::floor(rnd.BufferUsed() * 100)) + u'%');

    // The model keeps the total of the listed numbers as it grows.
    const std::int64_t total = m_numbers->total();
    // rowCount is at least 1 here, as a row was just appended.
    lblAverage->setText(QStringLiteral("&Average: ") +
                        numberText(double(total) / double(m_numbers->rowCount())));
}

void frmMain::mnuCopy_Click()
{
    // The list allows a single selection, so the first index is the one selected.
    const QModelIndexList selected = lstNumbers->selectionModel()->selectedIndexes();
    if (!selected.isEmpty())
        QGuiApplication::clipboard()->setText(selected.front().data().toString());
}

void frmMain::mnuCopyAll_Click()
{
    // One number a line with no newline after the last; the save below ends every line with one.
    QGuiApplication::clipboard()->setText(m_numbers->texts().join(u'\n'));
}

void frmMain::mnuSaveNumbers_Click()
{
    // The last path chosen, else numbers.txt in the home folder.
    const QString suggested =
        m_savePath.isEmpty() ? QDir::home().filePath(QStringLiteral("numbers.txt")) : m_savePath;
    const QString path = m_environment.chooseSaveFile(this, suggested);
    if (path.isEmpty())
        return;
    // Kept as the next suggestion, whether or not the save succeeds.
    m_savePath = path;
    QByteArray text;
    for (const QString& entry : m_numbers->texts())
        text += entry.toUtf8() + '\n';
    QSaveFile file(path);
    // A save that fails is reported with the native path and the file's error text.
    if (!saveWhole(file, text))
        report(QStringLiteral("The numbers could not be saved to \"%1\": %2")
                   .arg(QDir::toNativeSeparators(path), file.errorString()));
}

void frmMain::mnuClearList_Click()
{
    // The captions, the statistics and an open distribution window are all reset with the list.
    m_numbers->clear();
    lblNumbers->setText(numbersCaption());
    lblAverage->setText(averageCaption());
    lblBufferStatus->setText(bufferCaption());
    m_statistics->clear(QStringLiteral("Started afresh: the list was cleared."));
    if (m_distribution)
        m_distribution->statisticsChanged();
}

void frmMain::mnuDistribution_Click()
{
    // Made on first use, then kept and shown again.
    if (!m_distribution)
        m_distribution = new DistributionWindow(*m_statistics, this);
    // Placed only when it is not showing, and only with a screen to place it on; a visible one is
    // just raised.
    if (!m_distribution->isVisible() && screen()) {
        // A window's frame is known only once it is shown: this window's frame is the guess.
        const QRect frame = frameGeometry();
        const QRect inner = geometry();
        // The frame's width on each side: a frame left at 100 and an inner left at 108 make a left
        // margin of 8.
        const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(),
                               frame.right() - inner.right(), frame.bottom() - inner.bottom());
        // The guessed outer size is placed beside this window's frame. It is then shrunk by the
        // same margins back to the inner size given to resize.
        const QRect at = fittedFrame(frame, m_distribution->size().grownBy(margins),
                                     screen()->availableGeometry());
        m_distribution->resize(at.size().shrunkBy(margins));
        m_distribution->move(at.topLeft());
    }
    m_distribution->show();
    m_distribution->raise();
    m_distribution->activateWindow();
}

void frmMain::mnuPick_Click()
{
    // The draw takes the random source's batches: printing would read them too.
    if (m_run->running() || m_run->waiting()) {
        // Keyed by mnuPick, so the next pick that may run clears it.
        showMessage(mnuPick, QStringLiteral("Pick from a list draws from the service while "
                                            "nothing is printed: click Stop first."));
        return;
    }
    lblMessage->clearMessage(mnuPick);
    clsTrueRnd& rnd = TrueRnd();
    // The dialog gets the random source, the event pump, the save chooser, an empty slot and a key
    // check through the same prompt as Update.
    PickDialog dialog({&rnd,
                       m_environment.eventPump,
                       m_environment.chooseSaveFile,
                       {},
                       [this, &rnd] { return m_keyPrompt->keysReady(rnd); }},
                      this);
    // Set for the dialog's life, so the turn observer reaches it. The guard clears it also when
    // exec throws.
    m_pick = &dialog;
    const auto closed = qScopeGuard([this] { m_pick = nullptr; });
    dialog.exec();
}

void frmMain::mnuEditServices_Click()
{
    const QString path = userCatalogue();
    // An empty text means the user catalogue is ready; any other text is reported and nothing is
    // opened.
    if (const QString fault = m_catalogue->prepareUserCatalogue(path); !fault.isEmpty()) {
        report(fault);
        return;
    }
    // Without an opener, a message gives the path to edit by hand; with one, that message is
    // cleared.
    if (!m_environment.openUrl(QUrl::fromLocalFile(path)))
        showMessage(mnuEditServices,
                    QStringLiteral("No program here opens XML files: open \"%1\" in a text "
                                   "editor. Quenlar reads it again when it is saved.")
                        .arg(QDir::toNativeSeparators(path)));
    else
        lblMessage->clearMessage(mnuEditServices);
}

void frmMain::mnuKeys_Click()
{
    // No key is preselected.
    showKeys({});
}

void frmMain::showKeys(const QString& selected)
{
    // The keyring is asked here, before the dialog and after it, where the wait shows on the
    // message line and Stop gives it up: a modal dialog would keep Stop from being clicked.
    const KeyOverview keys = keyOverview(TrueRnd(), *m_keys);
    // No edits, whether cancelled or empty, leave the keys untouched.
    const std::optional<std::vector<KeyEdit>> edits = m_environment.editKeys(this, keys, selected);
    if (!edits || edits->empty())
        return;
    // Edits that could not be applied come back as sentences, shown together under m_keys.
    const QStringList notDone = applyKeyEdits(*m_keys, *edits);
    if (notDone.isEmpty())
        lblMessage->clearMessage(m_keys.get());
    else
        showMessage(m_keys.get(), notDone.join(u' '));
}

bool frmMain::event(QEvent* event)
{
    // The base class handles the event first; the icon is asked for only on the first paint.
    const bool handled = QWidget::event(event);
    // The icon's images are read and handed to the desktop once the window is drawn: they took
    // a tenth of the time to the first picture, and the title bar takes the icon when it comes.
    if (event->type() == QEvent::Paint && !m_iconAsked) {
        m_iconAsked = true;
        // Deferred to the event loop, so the paint in progress ends before the icon is read.
        QTimer::singleShot(0, this, [this] { setWindowIcon(applicationIcon()); });
    }
    return handled;
}

void frmMain::closeEvent(QCloseEvent* event)
{
    // Settings are saved first, while the boxes and windows still hold what they show.
    saveSettings();
    // A tick waiting for data inside its handler gives up, so that the program can end.
    tmrPrint->setInterval(0);
    // The pump is asked to end the program; report and showMessage check the pump's quitting().
    m_environment.eventPump->requestQuit();
    QWidget::closeEvent(event);
}

void frmMain::writeText(QLineEdit* box, const QString& text, void (frmMain::*change)())
{
    box->setText(text); // emits no textEdited: the handler runs here, also for equal text
    (this->*change)();
    // The box's mark reflects the new text at once.
    markBox(box, settingWarning(box));
}

// The handler's errors become a mark on the box, not a dialog. A handler that passes is followed
// by the softer warnings of settingWarning.
void frmMain::editSetting(QLineEdit* box, void (frmMain::*change)())
{
    try {
        if (change)
            (this->*change)();
        markBox(box, settingWarning(box));
    } catch (const Error& e) {
        markBox(box, e.report());
    }
}

QString frmMain::settingWarning(const QLineEdit* box)
{
    // Optional spaces, an optional sign, an optional dot, then a digit: " -5" and ".5" match,
    // while "abc" and "" do not.
    static const QRegularExpression startsWithNumber(QStringLiteral("^\\s*[+-]?\\.?[0-9]"));
    // Any nonzero speed gives no warning. speedInterval's errors pass on to the caller, which
    // marks the box.
    if (box == txtSpeed) {
        // Taken as it is: Start runs, but no number comes.
        if (speedInterval() != 0)
            return {};
        const QString text = txtSpeed->text();
        // Empty, numeric but 0, and not a number are told apart by the pattern above.
        const QString what = text.trimmed().isEmpty() ? QStringLiteral("Speed is empty")
                             : startsWithNumber.match(text).hasMatch()
                                 ? QStringLiteral("Speed \"%1\" is 0").arg(text)
                                 : QStringLiteral("Speed \"%1\" is no number").arg(text);
        return what + QStringLiteral(": Start prints nothing until the speed is the milliseconds "
                                     "between two numbers, above 0");
    }
    if (box == txtMultiplier) {
        // Any text that starts like a number passes; the text itself is not checked further.
        const QString text = txtMultiplier->text();
        if (startsWithNumber.match(text).hasMatch())
            return {};
        return (text.trimmed().isEmpty()
                    ? QStringLiteral("Multiplier is empty")
                    : QStringLiteral("Multiplier \"%1\" is no number").arg(text)) +
               QStringLiteral(": it reads as 0, so every number is printed as 0");
    }
    // Other boxes have no warning; their handlers' errors are all they show.
    if (box != txtBufferLenght)
        return {};
    // A length below 1 is taken, and the request raises it to the service's smallest batch:
    // every printed number may then cost a request.
    clsTrueRnd& rnd = TrueRnd();
    if (rnd.BufferLenght >= 1)
        return {};
    const QString text = txtBufferLenght->text();
    QString warning = text.trimmed().isEmpty() ? QStringLiteral("Buffer length is empty")
                      : startsWithNumber.match(text).hasMatch()
                          ? QStringLiteral("Buffer length \"%1\" is below 1").arg(text)
                          : QStringLiteral("Buffer length \"%1\" is no number").arg(text);
    if (const std::optional<ServiceInfo> service = rnd.ServiceRecord(rnd.CurrentService)) {
        // The length is raised into the service's range. With a length of 0 and a smallest batch
        // of 1, the message ends "each request asks for 1 value, the service's smallest batch".
        const std::int32_t batch = ClampToRange(rnd.BufferLenght, service->Amount);
        warning += QStringLiteral(": each request asks for %1 %2")
                       .arg(batch)
                       .arg(batch == 1 ? QStringLiteral("value") : QStringLiteral("values"));
        if (batch == service->Amount.Min)
            warning += QStringLiteral(", the service's smallest batch");
    }
    return warning;
}

void frmMain::markBox(QLineEdit* box, const QString& fault)
{
    // The outline is made only when a fault first comes; afterwards it is shown and hidden.
    auto* outline = box->findChild<FaultOutline*>();
    if (!outline && !fault.isEmpty())
        outline = new FaultOutline(box);
    if (outline)
        outline->setVisible(!fault.isEmpty());
    // Without a fault, the tooltip and description go back to the explanation; with one, the fault
    // leads.
    box->setToolTip(fault.isEmpty() ? box->whatsThis() : fault);
    box->setAccessibleDescription(fault.isEmpty() ? box->whatsThis()
                                                  : fault + u'\n' + box->whatsThis());
    // Keyed by the box, so the box's next clean check clears it.
    if (fault.isEmpty())
        lblMessage->clearMessage(box);
    else
        showMessage(box, fault, MessageLine::Lasting::Standing); // as long as the box holds it
}

// Returns true only when the handler ended without throwing.
bool frmMain::dispatch(const std::function<void()>& handler)
{
    // A reload waits for the handler: the catalogue does not change under it.
    ++m_handlersRunning;
    bool succeeded = false;
    try {
        handler();
        succeeded = true;
    } catch (const WaitAbandoned&) {
    } catch (const Error& e) {
        reportError(e);
    } catch (const std::exception& e) {
        report(QString::fromUtf8(e.what()));
    }
    // Handlers can nest: reportError dispatches showKeys inside one. Only the outermost handler's
    // end lets a pending catalogue reload run.
    if (--m_handlersRunning == 0)
        m_catalogue->takeUpPending();
    return succeeded;
}

void frmMain::report(const QString& message)
{
    // Nothing is reported once the event pump is quitting.
    if (!m_environment.eventPump->quitting())
        m_environment.reporter->report(message);
}

void frmMain::reportError(const Error& error)
{
    // An error naming refused keys offers to change the first one. error is used only inside that
    // synchronous dispatch, while the reference is still alive.
    if (error.refusedKeys().isEmpty() || m_environment.eventPump->quitting()) {
        report(error.report());
        return;
    }
    // A mistyped or expired key is the likely cause, and the user can change it.
    if (m_environment.reporter->offer(error.report(), QStringLiteral("&Change key\u2026")))
        dispatch([this, &error] { showKeys(error.refusedKeys().front()); });
}

void frmMain::showMessage(const void* source, const QString& message, MessageLine::Lasting lasting)
{
    if (m_environment.eventPump->quitting())
        return;
    // Every shown message is also written to standard error.
    std::fprintf(stderr, "Quenlar: %s\n", qPrintable(message));
    // The message is kept under its source key, so clearMessage with the same source removes it.
    lblMessage->setMessage(source, message, true, lasting);
}

} // namespace quenlar
