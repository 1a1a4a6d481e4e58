// SPDX-License-Identifier: GPL-3.0-or-later
// The window and its keys: the dialog that asks for one, then the window against a loopback
// service and a real Secret Service (with_keyring.sh), with scripted answers: asking for a key,
// Keys… changing and forgetting one, a refused key offered for change, a keyring left locked,
// and Stop while the keyring is asked.
#include "platform/curl/CurlHttpRequest.h"
#include "platform/keyring/KeychainSecretStore.h"
#include "platform/ResponsiveHttpRequest.h"
#include "random_source/ServiceInfo.h"
#include "test_window/frmMain.h"
#include "test_window/KeyDialog.h"
#include "tests/support/CatalogueFile.h"
#include "tests/support/FakeSecretStore.h"
#include "tests/support/KeyringOwner.h"
#include "tests/support/LineService.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/RecordingReporter.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/WindowEnvironment.h"
#include "tests/support/WindowState.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <functional>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using namespace std::chrono_literals;

namespace quenlar {
namespace {

// kName is the environment variable that the catalogue's headers refer to. kSecret is the key the
// tests type, and the fixture's destructor checks that it never appears in what the window says.
const char* const kName = "QUENLAR_WINDOW_KEY";
const char* const kSecret = "win-K3y-9zP";

// ---------------------------------------------------------------- the dialog

KeyQuestion question(bool keyring = true)
{
    // The keyring problem text is set only when the question says no keyring is available.
    return {QString::fromLatin1(kName), QStringLiteral("Keyed"),
            QStringLiteral("Get a key at https://example.org/keys."), keyring,
            keyring ? QString() : QStringLiteral("no Secret Service here")};
}

TEST(KeyDialogTest, showsTheNameAndHint_masksTheKey_remembersByDefault)
{
    KeyDialog dialog(question());
    auto* key = dialog.findChild<QLineEdit*>("txtKey");
    auto* remember = dialog.findChild<QCheckBox*>("chkRemember");
    ASSERT_TRUE(key && remember);
    EXPECT_EQ(key->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(remember->isChecked());
    EXPECT_EQ(remember->text(), "&Remember in the keyring");
    EXPECT_EQ(dialog.findChild<QLabel*>("lblName")->text(), "QUENLAR_WINDOW_KEY:");
    EXPECT_EQ(dialog.findChild<QLabel*>("lblHint")->text(),
              "Get a key at https://example.org/keys.");
    EXPECT_TRUE(dialog.findChild<QLabel*>("lblQuestion")->text().contains("\"Keyed\""));

    // Nothing to accept until a key is typed.
    QPushButton* ok = dialog.findChild<QDialogButtonBox*>("buttons")->button(QDialogButtonBox::Ok);
    // OK stays disabled until a key has been typed. Once typed, the key is masked, so its text
    // does not show.
    EXPECT_FALSE(ok->isEnabled());
    QTest::keyClicks(key, QString::fromLatin1(kSecret));
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_EQ(key->displayText().contains(QString::fromLatin1(kSecret)), false);
    remember->setChecked(false);
    // The answer follows the checkbox at the time of the call, so unticking it turns remembering
    // off.
    EXPECT_EQ(dialog.answer().key, kSecret);
    EXPECT_FALSE(dialog.answer().remember);
}

TEST(KeyDialogTest, withoutAKeyring_cannotRemember_andSaysWhy)
{
    KeyDialog dialog(question(false));
    auto* remember = dialog.findChild<QCheckBox*>("chkRemember");
    // Without a keyring the checkbox is unticked and cannot be changed, so even an answer with a
    // key is not remembered.
    EXPECT_FALSE(remember->isChecked());
    EXPECT_FALSE(remember->isEnabled());
    EXPECT_TRUE(
        dialog.findChild<QLabel*>("lblNoKeyring")->text().contains("no Secret Service here"));
    dialog.findChild<QLineEdit*>("txtKey")->setText(QStringLiteral("k"));
    EXPECT_FALSE(dialog.answer().remember);
}

TEST(KeyDialogTest, ask_returnsTheTypedKey_orNothingOnCancel)
{
    for (const bool accept : {true, false}) {
        // A zero-delay timer runs inside the modal loop that ask starts. There it finds the dialog
        // as the active modal widget, types the key, and presses OK or Cancel. A failed ASSERT in
        // it only leaves the lambda.
        QTimer::singleShot(0, [accept] {
            auto* dialog = qobject_cast<KeyDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            dialog->findChild<QLineEdit*>("txtKey")->setText(QString::fromLatin1(kSecret));
            auto* buttons = dialog->findChild<QDialogButtonBox*>("buttons");
            buttons->button(accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        });
        // OK gives the typed key, with remembering on by default, and Cancel gives nothing.
        const std::optional<KeyAnswer> answer = KeyDialog::ask(nullptr, question());
        ASSERT_EQ(answer.has_value(), accept);
        if (accept) {
            EXPECT_EQ(answer->key, kSecret);
            EXPECT_TRUE(answer->remember);
        }
    }
}

// ---------------------------------------------------------------- the window

class KeyringWindow : public ::testing::Test {
protected:
    // The server answers three paths. /values gives ten lines. /echo fails with status 500 and
    // repeats the key header it was given. /guarded answers only the right key.
    KeyringWindow()
    {
        server->handle("/values", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n", "text/plain");
        });
        server->handle("/echo", [](const httplib::Request& request, httplib::Response& response) {
            response.status = 500;
            response.set_content("no such key: " + request.get_header_value("x-api-key"),
                                 "text/plain");
        });
        // Only the right key is let in; the status for a wrong one is the test's to choose.
        server->handle("/guarded",
                       [this](const httplib::Request& request, httplib::Response& response) {
                           if (request.get_header_value("x-api-key") != kSecret) {
                               response.status = refusal;
                               response.set_content("wrong key", "text/plain");
                               return;
                           }
                           response.set_content("1\n2\n3\n", "text/plain");
                       });
        // Any leftover key is removed from the real keyring, so each test starts with it missing.
        keyring->remove(QString::fromLatin1(kName));
    }
    // The destructor body runs while the form still exists. It removes the key again and then
    // checks every reported message and every recorded message line for the key.
    ~KeyringWindow() override
    {
        keyring->remove(QString::fromLatin1(kName));
        // The key never showed in what the window says.
        for (const QString& message : reporter->messages)
            EXPECT_FALSE(message.contains(QString::fromLatin1(kSecret))) << message.toStdString();
        for (const QString& line : messageLines)
            EXPECT_FALSE(line.contains(QString::fromLatin1(kSecret))) << line.toStdString();
    }

    // The header carries a placeholder for the variable rather than a key. The window has to fill
    // it from the environment, from the keyring, or by asking.
    ServiceInfo keyed(const char* name, const std::string& path)
    {
        ServiceInfo s = test::lineService(QString::fromLatin1(name), server->url(path));
        s.Description = QStringLiteral("Set QUENLAR_WINDOW_KEY to your key from the test.");
        s.Headers = {{QStringLiteral("x-api-key"), QStringLiteral("%env:QUENLAR_WINDOW_KEY%")}};
        s.Amount = {1, 10};
        return s;
    }

    // The window wired as the program wires it, the keyring read in the blocked wait; every
    // question is answered from `answers`, in order, and kept.
    void open(std::shared_ptr<SecretStore> store = {})
    {
        // In catalogue order the services are Keyed 0, Echo 1, Plain 2, Guarded 3 and the mix 4,
        // which are the indexes that select uses. The mix names Guarded as one of its two parts.
        ServiceInfo mix;
        mix.Name = QStringLiteral("Guarded mix");
        mix.Number = {0, 255};
        mix.Amount = {1, 10};
        mix.Mix = MixInfo{MixMode::All, {{false, QStringLiteral("Guarded"), 0}, {true, {}, 0}}};
        ASSERT_TRUE(test::writeCatalogue(
            m_dir.filePath("Services.xml"),
            {keyed("Keyed", "/values"), keyed("Echo", "/echo"),
             test::lineService(QStringLiteral("Plain"), server->url("/values")),
             keyed("Guarded", "/guarded"), mix}));
        // Requests go through curl with short timeouts. They are wrapped so that the window keeps
        // handling events through the shared pump while it waits.
        FormEnvironment environment = test::windowEnvironment(m_dir.path(), reporter);
        CurlOptions limits;
        limits.connectTimeout = 1s;
        limits.totalTimeout = 10s;
        environment.makeRequest =
            responsiveRequestFactory(curlRequestFactory(limits), environment.eventPump);
        // A given store wins over a keyring that reads through the pump, and makeKeyring, when
        // set, overrides both.
        environment.keyring =
            store ? store : std::make_shared<KeychainSecretStore>(environment.eventPump);
        if (makeKeyring)
            environment.keyring = makeKeyring(environment.eventPump);
        // Each showing of the Keys dialog is recorded and takes the next scripted edits. An empty
        // queue answers nothing, which stands for Cancel.
        environment.editKeys = [this](QWidget*, const KeyOverview& keys, const QString& selected) {
            overviews.push_back({keys, selected});
            std::optional<std::vector<KeyEdit>> edits;
            if (!keyEdits.empty()) {
                edits = keyEdits.front();
                keyEdits.erase(keyEdits.begin());
            }
            return edits;
        };
        // Each question is recorded and takes the next scripted answer. When the queue is empty
        // the question is treated as cancelled.
        environment.askForKey = [this](QWidget*, const KeyQuestion& q) {
            asked.push_back(q);
            std::optional<KeyAnswer> answer;
            if (!answers.empty()) {
                answer = answers.front();
                answers.erase(answers.begin());
            }
            return answer;
        };
        // open uses ASSERT, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test when it
        // fails.
        form = std::make_unique<frmMain>(std::move(environment));
        form->Form_Load();
    }
    void select(int index)
    {
        // Setting the index alone does not run the form's handler, so the handler is called right
        // after it.
        form->findChild<QComboBox*>("cmbService")->setCurrentIndex(index);
        form->cmbService_Click();
    }
    void click(const char* button)
    {
        QTest::mouseClick(form->findChild<QPushButton*>(button), Qt::LeftButton);
        // The message line is recorded after each click, so messageLines[i] belongs to the i-th
        // click.
        messageLines.push_back(test::messageLine(*form));
    }
    void trigger(const char* action) { form->findChild<QAction*>(action)->trigger(); }
    std::vector<std::string> keysSent() const
    {
        // Lists the key header of each request the server received, in order, one entry per
        // request.
        std::vector<std::string> keys;
        for (const auto& r : server->received())
            keys.push_back(r.header("x-api-key"));
        return keys;
    }

    // The variable is unset for the whole test. It is declared first, so it is restored last,
    // after the form is gone.
    const test::ScopedVariable m_unset{kName, std::nullopt};
    // This second handle on the same real keyring has no pump. Through it the test writes and
    // reads what the window sees.
    std::shared_ptr<KeychainSecretStore> keyring = std::make_shared<KeychainSecretStore>();
    std::unique_ptr<test::LoopbackHttpServer> server = std::make_unique<test::LoopbackHttpServer>();
    QTemporaryDir m_dir;
    std::shared_ptr<test::RecordingReporter> reporter = std::make_shared<test::RecordingReporter>();
    std::vector<KeyAnswer> answers;
    std::vector<KeyQuestion> asked;
    // The Keys dialog: what each showing was given, and what each answers (nothing: Cancel).
    struct Shown {
        KeyOverview keys;
        QString selected;
    };
    std::vector<Shown> overviews;
    std::vector<std::optional<std::vector<KeyEdit>>> keyEdits;
    int refusal = 401; // what /guarded answers to a wrong key
    std::function<std::shared_ptr<SecretStore>(std::shared_ptr<EventPump>)> makeKeyring;
    QStringList messageLines;
    std::unique_ptr<frmMain> form; // last: gone before the server stops
};

TEST_F(KeyringWindow, rememberedKey_goesToTheKeyringAndIsNotAskedForAgain)
{
    // A single scripted answer gives the key with remembering on.
    answers = {{QString::fromLatin1(kSecret), true}};
    ASSERT_NO_FATAL_FAILURE(open());
    click("cmdUpdate");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].name, kName);
    EXPECT_EQ(asked[0].serviceName, "Keyed");
    EXPECT_EQ(asked[0].hint, "Set QUENLAR_WINDOW_KEY to your key from the test.");
    EXPECT_TRUE(asked[0].keyringAvailable);
    // The remembered key is now in the real keyring, so the second Update finds it there without
    // asking.
    EXPECT_EQ(keyring->read(QString::fromLatin1(kName)).value, kSecret);

    click("cmdUpdate");
    EXPECT_EQ(asked.size(), 1u);
    // Both requests carried the key.
    EXPECT_EQ(keysSent(), (std::vector<std::string>{kSecret, kSecret}));
    EXPECT_TRUE(reporter->messages.empty());
}

TEST_F(KeyringWindow, keyNotRemembered_livesOnlyAsLongAsTheWindow)
{
    answers = {{QString::fromLatin1(kSecret), false}};
    ASSERT_NO_FATAL_FAILURE(open());
    click("cmdUpdate");
    click("cmdUpdate");
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(keysSent(), (std::vector<std::string>{kSecret, kSecret}));
    // The key was kept in memory only, so the keyring has no entry for it.
    EXPECT_EQ(keyring->read(QString::fromLatin1(kName)).state, SecretResult::State::Missing);

    // A new run (a new window) asks again.
    form.reset();
    answers = {};
    ASSERT_NO_FATAL_FAILURE(open());
    click("cmdUpdate");
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(server->received().size(), 2u);
}

TEST_F(KeyringWindow, cancel_sendsNothing_startsNothing_andSaysSoWithoutADialog)
{
    ASSERT_NO_FATAL_FAILURE(open());
    // With no scripted answers both questions are cancelled, and each button asks again: two
    // questions, no requests, and no error dialog.
    for (const char* button : {"cmdUpdate", "cmdStart"}) {
        click(button);
        EXPECT_TRUE(test::isStopped(*form)) << button;
        EXPECT_EQ(test::messageLine(*form),
                  "No request was sent: service \"Keyed\" needs the key QUENLAR_WINDOW_KEY.")
            << button;
    }
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_TRUE(server->received().empty());
    EXPECT_TRUE(reporter->messages.empty());

    // A service without keys asks for nothing, and the word gives way to what came.
    select(2);
    click("cmdUpdate");
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(server->received().size(), 1u);
    EXPECT_EQ(test::messageLine(*form), "10 values from \"Plain\".");
}

TEST_F(KeyringWindow, environmentAndKeyring_askNothing_environmentFirst)
{
    // The first Update finds the key in the keyring. The second has the variable set for its scope
    // only, and the environment's value is used instead.
    ASSERT_EQ(keyring->write(QString::fromLatin1(kName), QStringLiteral("from-keyring")).state,
              SecretResult::State::Done);
    ASSERT_NO_FATAL_FAILURE(open());
    click("cmdUpdate");
    {
        const test::ScopedVariable set(kName, QStringLiteral("from-env"));
        click("cmdUpdate");
    }
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(keysSent(), (std::vector<std::string>{"from-keyring", "from-env"}));
}

TEST_F(KeyringWindow, echoedKey_isMaskedInTheReport)
{
    // The echo service repeats the key header in its error. The test expects the report to hold
    // the placeholder there instead of the key.
    answers = {{QString::fromLatin1(kSecret), true}};
    ASSERT_NO_FATAL_FAILURE(open());
    select(1);
    click("cmdUpdate");
    ASSERT_EQ(reporter->messages.size(), 1u);
    EXPECT_TRUE(reporter->messages[0].contains("no such key: %env:QUENLAR_WINDOW_KEY%"))
        << reporter->messages[0].toStdString();
    EXPECT_EQ(keysSent(), (std::vector<std::string>{kSecret}));
}

TEST_F(KeyringWindow, noKeyring_asksWithoutRemembering_andKeepsTheKeyForTheRun)
{
    // The fake store reports the keyring as unavailable, with a reason. The question must say so,
    // and the key the user gives is kept for the run only.
    auto down = std::make_shared<test::FakeSecretStore>();
    down->down = SecretResult{
        SecretResult::State::Unavailable, {}, QStringLiteral("no Secret Service here")};
    answers = {{QString::fromLatin1(kSecret), true}};
    ASSERT_NO_FATAL_FAILURE(open(down));
    click("cmdUpdate");
    click("cmdUpdate");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_FALSE(asked[0].keyringAvailable);
    EXPECT_EQ(asked[0].keyringProblem, "no Secret Service here");
    EXPECT_EQ(keysSent(), (std::vector<std::string>{kSecret, kSecret}));
    // Nothing was written to the unavailable store.
    EXPECT_TRUE(down->keys.isEmpty());
    EXPECT_TRUE(reporter->messages.empty());
}

// Searches the entries by name and gives null when none matches. The pointer is valid only as long
// as the overview it points into.
const KeyEntry* entryFor(const KeyOverview& keys, const char* name)
{
    for (const KeyEntry& entry : keys.keys)
        if (entry.name == QLatin1String(name))
            return &entry;
    return nullptr;
}

TEST_F(KeyringWindow, keysDialog_showsTheKeyringsKey_changeAndForgetReachTheKeyring)
{
    ASSERT_EQ(keyring->write(QString::fromLatin1(kName), QStringLiteral("mistyped")).state,
              SecretResult::State::Done);
    ASSERT_NO_FATAL_FAILURE(open());
    select(3); // Guarded

    // The scripted edit replaces the keyring's wrong key with the right one and asks for it to be
    // remembered.
    keyEdits = {std::vector<KeyEdit>{
        {QString::fromLatin1(kName), KeyAnswer{QString::fromLatin1(kSecret), true}}}};
    trigger("mnuKeys");
    ASSERT_EQ(overviews.size(), 1u);
    // Opened from the menu, the dialog has no key selected. The entry shows the keyring as the
    // key's source and lists every service that uses it, the mix included, in catalogue order.
    EXPECT_EQ(overviews[0].selected, "");
    const KeyEntry* entry = entryFor(overviews[0].keys, kName);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->source, KeySource::Keyring);
    EXPECT_EQ(entry->services, (QStringList{"Keyed", "Echo", "Guarded", "Guarded mix"}));
    EXPECT_EQ(keyring->read(QString::fromLatin1(kName)).value, kSecret);
    click("cmdUpdate");
    EXPECT_EQ(keysSent(), (std::vector<std::string>{kSecret}));
    EXPECT_TRUE(reporter->messages.empty()) << reporter->messages.front().toStdString();

    // Forgotten, it is gone from the keyring and asked for again.
    keyEdits = {std::vector<KeyEdit>{{QString::fromLatin1(kName), std::nullopt}}};
    trigger("mnuKeys");
    EXPECT_EQ(keyring->read(QString::fromLatin1(kName)).state, SecretResult::State::Missing);
    click("cmdUpdate");
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(server->received().size(), 1u);

    // Cancelled, nothing changes.
    answers = {{QStringLiteral("for-the-run"), false}};
    click("cmdUpdate");
    keyEdits = {std::nullopt};
    trigger("mnuKeys");
    ASSERT_EQ(overviews.size(), 3u);
    EXPECT_EQ(entryFor(overviews[2].keys, kName)->source, KeySource::ThisRun);
    EXPECT_EQ(keysSent().back(), "for-the-run");
}

// A wrong key remembered in the keyring is not sent again and again without a word: the
// refusal names the key and offers the Keys dialog on it.
TEST_F(KeyringWindow, refusedKey_saysSo_offersTheDialog_andTheNewKeyIsSent)
{
    // The test runs once for each refusal status, 401 and 403. Each round writes the wrong key to
    // the keyring again and opens a new window.
    for (const int status : {401, 403}) {
        refusal = status;
        ASSERT_EQ(keyring->write(QString::fromLatin1(kName), QStringLiteral("mistyped")).state,
                  SecretResult::State::Done);
        ASSERT_NO_FATAL_FAILURE(open());
        for (const int service : {3, 4}) { // Guarded, and the mix that asks it
            select(service);
            reporter->messages.clear();
            reporter->offers.clear();
            // With takeOffers false the offer is declined, as Close would decline it, so the Keys
            // dialog never shows.
            reporter->takeOffers = false;
            click("cmdUpdate");
            ASSERT_EQ(reporter->offers.size(), 1u) << status << " " << service;
            EXPECT_EQ(reporter->offers[0], QString::fromUtf8("&Change key\u2026"));
            const QString said =
                QStringLiteral("service \"Guarded\" refused the key QUENLAR_WINDOW_KEY, answering "
                               "with HTTP status %1: wrong key")
                    .arg(status);
            EXPECT_EQ(reporter->messages[0],
                      service == 3 ? u'S' + said.mid(1) : "Mix \"Guarded mix\": " + said);
            EXPECT_TRUE(overviews.empty()); // Close was chosen
        }

        // Taken, the dialog opens on the refused key, and its new key goes out next.
        reporter->takeOffers = true;
        keyEdits = {std::vector<KeyEdit>{
            {QString::fromLatin1(kName), KeyAnswer{QString::fromLatin1(kSecret), true}}}};
        click("cmdUpdate");
        ASSERT_EQ(overviews.size(), 1u);
        EXPECT_EQ(overviews[0].selected, kName);
        EXPECT_EQ(keyring->read(QString::fromLatin1(kName)).value, kSecret);
        reporter->messages.clear();
        click("cmdUpdate");
        EXPECT_TRUE(reporter->messages.empty()) << reporter->messages.front().toStdString();
        EXPECT_EQ(keysSent().back(), kSecret);
        EXPECT_TRUE(asked.empty());
        // The window is reset, and the overviews cleared, so the next status starts from a new
        // window.
        form.reset();
        overviews.clear();
    }
}

// The keyring's owner dismisses its unlock prompt (here none can show, which it answers alike).
TEST_F(KeyringWindow, keyringNotUnlocked_keyKeptForTheRun_andSaidSoInASentence)
{
    // The keyring is locked after the window opens. Both Updates still send the answered key, and
    // the first message line says it is kept for this run.
    test::KeyringOwner owner;
    answers = {{QString::fromLatin1(kSecret), true}};
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(owner.lock());
    click("cmdUpdate");
    click("cmdUpdate");
    ASSERT_NO_FATAL_FAILURE(owner.unlock());
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(messageLines[0],
              "The keyring was not unlocked, so the key is kept only until Quenlar ends.");
    EXPECT_EQ(keysSent(), (std::vector<std::string>{kSecret, kSecret}));
    // The key never reached the locked keyring.
    EXPECT_EQ(keyring->read(QString::fromLatin1(kName)).state, SecretResult::State::Missing);
    EXPECT_TRUE(reporter->messages.empty()) << reporter->messages.front().toStdString();
}

// A keyring whose unlock prompt stays up until the wait for it is given up, as the real one
// waits for its owner.
class PromptingKeyring final : public SecretStore {
public:
    explicit PromptingKeyring(std::shared_ptr<EventPump> pump)
        : m_pump(std::move(pump))
    {
    }
    SecretResult read(const QString&) override { return prompt(); }
    SecretResult write(const QString&, const QString&) override { return prompt(); }
    SecretResult remove(const QString&) override { return prompt(); }

    // The hook is set after open, since the store only exists once open has made it.
    std::function<void()> prompting; // called as the prompt goes up

private:
    SecretResult prompt()
    {
        if (prompting)
            prompting();
        // The wait object lives until the throw leaves the function.
        const BlockedWait wait(*m_pump);
        while (!m_pump->waitsAbandoned() && !m_pump->quitting())
            m_pump->processWhileBlocked();
        throw WaitAbandoned{};
    }

    std::shared_ptr<EventPump> m_pump;
};

TEST_F(KeyringWindow, stopWhileTheKeyringsPromptIsUp_givesTheWaitUp_andSendsNothing)
{
    std::shared_ptr<PromptingKeyring> prompting;
    // The factory keeps the store it makes, so the test can set its hook after open.
    makeKeyring = [&](std::shared_ptr<EventPump> pump) {
        prompting = std::make_shared<PromptingKeyring>(std::move(pump));
        return prompting;
    };
    ASSERT_NO_FATAL_FAILURE(open());
    QString seen;
    bool stopUsable = false;
    bool startUsable = true;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Looked at in the wait, until the line says what it waits for, then Stop.
    std::function<void()> look = [&] {
        seen = test::messageLine(*form);
        if (seen.isEmpty() && std::chrono::steady_clock::now() < deadline) {
            QMetaObject::invokeMethod(form.get(), look, Qt::QueuedConnection);
            return;
        }
        stopUsable = form->findChild<QPushButton*>("cmdStop")->isEnabled();
        startUsable = form->findChild<QPushButton*>("cmdStart")->isEnabled();
        QTest::mouseClick(form->findChild<QPushButton*>("cmdStop"), Qt::LeftButton);
    };
    // Going up, the prompt queues the first look.
    prompting->prompting = [&] {
        QMetaObject::invokeMethod(form.get(), look, Qt::QueuedConnection);
    };

    // Stop abandons the wait. The throw unwinds the Start click, so the window ends stopped with
    // an empty line, no questions and no requests.
    click("cmdStart"); // returns once Stop has given the wait up
    EXPECT_EQ(seen, QString::fromUtf8("Waiting for the keyring\u2026"));
    EXPECT_TRUE(stopUsable);
    // During the wait Stop is enabled and Start is not.
    EXPECT_FALSE(startUsable);
    EXPECT_TRUE(test::isStopped(*form));
    EXPECT_EQ(test::messageLine(*form), "");
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(server->received().empty());
    EXPECT_TRUE(reporter->messages.empty()) << reporter->messages.front().toStdString();
}

} // namespace
} // namespace quenlar
