// SPDX-License-Identifier: GPL-3.0-or-later
// The Keys dialog: the catalogue's keys with where each comes from and who sends it, Change and
// Forget collected in the dialog, and what they do to this run's keys and the keyring.
#include "test_window/KeysDialog.h"
#include "random_source/clsTrueRnd.h"
#include "test_window/SessionKeys.h"
#include "tests/support/clsTrueRndProbe.h"
#include "tests/support/FakeSecretStore.h"
#include "tests/support/LineService.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/ScopedVariable.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace quenlar {
namespace {

// Builds a service that sends a key through the named environment variable, with a description
// naming the service. The overview test expects that description as the key's hint, so each hint
// shows which sender it was taken from. KQ_RING's hint comes from Ring, the first of its three
// senders in catalogue order.
ServiceInfo keyed(const char* name, const char* variable)
{
    ServiceInfo s =
        test::keyedLineService(QString::fromLatin1(name), QStringLiteral("http://127.0.0.1:1/v"),
                               QString::fromLatin1(variable));
    s.Description = QStringLiteral("Keys for %1 at example.org.").arg(QString::fromLatin1(name));
    return s;
}

// ---------------------------------------------------------------- the overview

class KeyOverviewOf : public ::testing::Test {
protected:
    // Gives each key a different source. KQ_ENV is set in the environment, KQ_RING is only in the
    // fake keyring, KQ_RUN is only kept for this run, and KQ_NONE is nowhere. Plain sends no key
    // of its own.
    KeyOverviewOf()
    {
        ServiceInfo both = keyed("Both", "KQ_NONE");
        // Both names KQ_NONE as its variable and also reaches KQ_RING through its URL. So one
        // service sends two keys, and the overview has to find keys named inside URLs as well.
        both.URL = QStringLiteral("http://127.0.0.1:1/v?k=%env:KQ_RING%");
        ServiceInfo plain = test::lineService(QStringLiteral("Plain"), "http://127.0.0.1:1/p");
        ServiceInfo mix;
        mix.Name = QStringLiteral("Mix");
        mix.Description = QStringLiteral("Ring and Plain together.");
        mix.Number = {0, 255};
        mix.Amount = {1, 10};
        // Mix draws from Ring and Plain. The expected rows list Mix among KQ_RING's senders, so a
        // mix counts as sending every key its sources send.
        mix.Mix = MixInfo{MixMode::All,
                          {{false, QStringLiteral("Ring"), 2},
                           {false, QStringLiteral("Plain"), 5},
                           {true, {}, 0}}};
        // The order of services here sets the order of the rows: each key appears where its first
        // sender stands. KQ_NONE comes last because Both, its only sender, follows Env, Ring and
        // Run.
        clsTrueRndProbe::setServices(rnd, {keyed("Env", "KQ_ENV"), keyed("Ring", "KQ_RING"),
                                           keyed("Run", "KQ_RUN"), both, plain, mix});
        keyring->keys.insert(QStringLiteral("KQ_RING"), QStringLiteral("ring-s3cret"));
        // Unlike the keyring entry above, this one lives only in SessionKeys. That makes KQ_RUN
        // the ThisRun row.
        keys.keep(QStringLiteral("KQ_RUN"), QStringLiteral("run-s3cret"));
    }

    // These scoped variables fix KQ_ENV and unset the others for the fixture's lifetime. Without
    // them, whatever the test machine's environment holds could change the source of a key.
    const test::ScopedVariable env{"KQ_ENV", QStringLiteral("env-s3cret")};
    const test::ScopedVariable ring{"KQ_RING", std::nullopt};
    const test::ScopedVariable run{"KQ_RUN", std::nullopt};
    const test::ScopedVariable none{"KQ_NONE", std::nullopt};
    clsTrueRnd rnd;
    // The fixture and SessionKeys share the fake keyring. Tests can seed its keys, make it fail
    // through down, and read back which names were asked for through reads.
    std::shared_ptr<test::FakeSecretStore> keyring = std::make_shared<test::FakeSecretStore>();
    SessionKeys keys{keyring};
};

TEST_F(KeyOverviewOf, everyKey_withItsSource_andTheServicesThatSendIt_mixesIncluded)
{
    // keyOverview reads the catalogue from rnd and each key's value through keys, which falls back
    // to the keyring.
    const KeyOverview overview = keyOverview(rnd, keys);
    struct Row {
        const char* name;
        KeySource source;
        QStringList services;
        QString hint;
    };
    // KQ_RING's senders run Ring, Both, Mix: Ring by its variable, Both by its URL, Mix through
    // its source Ring, in catalogue order.
    const Row expected[] = {
        {"KQ_ENV", KeySource::Environment, {"Env"}, "Keys for Env at example.org."},
        {"KQ_RING", KeySource::Keyring, {"Ring", "Both", "Mix"}, "Keys for Ring at example.org."},
        {"KQ_RUN", KeySource::ThisRun, {"Run"}, "Keys for Run at example.org."},
        {"KQ_NONE", KeySource::Missing, {"Both"}, "Keys for Both at example.org."},
    };
    ASSERT_EQ(overview.keys.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const KeyEntry& entry = overview.keys[i];
        EXPECT_EQ(entry.name, expected[i].name);
        EXPECT_EQ(entry.source, expected[i].source) << "key: " << expected[i].name;
        EXPECT_EQ(entry.services, expected[i].services) << "key: " << expected[i].name;
        EXPECT_EQ(entry.hint, expected[i].hint) << "key: " << expected[i].name;
        EXPECT_EQ(entry.note, "") << "key: " << expected[i].name;
    }
    EXPECT_TRUE(overview.keyringAvailable);
    // The keyring, which may put up a prompt, is asked only for what the others lack.
    EXPECT_EQ(keyring->reads, (QStringList{"KQ_RING", "KQ_NONE"}));
}

TEST_F(KeyOverviewOf, withoutAKeyring_itsKeysAreMissing_andTheOverviewSaysWhy)
{
    // With down set, every keyring read answers Unavailable with this reason. KQ_RING then falls
    // to Missing with a note prefixing the reason. keyringProblem carries the bare reason, so the
    // dialog can reuse it in its questions.
    keyring->down = SecretResult{SecretResult::State::Unavailable, {}, "no Secret Service here"};
    const KeyOverview overview = keyOverview(rnd, keys);
    ASSERT_EQ(overview.keys.size(), 4u);
    EXPECT_EQ(overview.keys[0].source, KeySource::Environment);
    EXPECT_EQ(overview.keys[1].source, KeySource::Missing);
    EXPECT_EQ(overview.keys[1].note, "no keyring is available: no Secret Service here");
    EXPECT_EQ(overview.keys[2].source, KeySource::ThisRun);
    EXPECT_FALSE(overview.keyringAvailable);
    EXPECT_EQ(overview.keyringProblem, "no Secret Service here");
}

// ---------------------------------------------------------------- the dialog

KeyOverview fourKeys(bool keyring = true)
{
    // Builds the overview by hand, one row per KeySource, so the dialog tests do not depend on the
    // catalogue. The third member of each row is the note, set only on the Missing row.
    KeyOverview overview;
    overview.keys = {
        {"KQ_ENV", KeySource::Environment, {}, {"Env"}, "env hint"},
        {"KQ_RING", KeySource::Keyring, {}, {"Ring", "Mix"}, "ring hint"},
        {"KQ_RUN", KeySource::ThisRun, {}, {"Run"}, "run hint"},
        {"KQ_NONE", KeySource::Missing, "no keyring is available: gone", {"Both"}, "none hint"},
    };
    overview.keyringAvailable = keyring;
    // "gone" matches the tail of the Missing row's note, as a real overview would.
    overview.keyringProblem = keyring ? QString() : QStringLiteral("gone");
    return overview;
}

class KeysDialogView : public ::testing::Test {
protected:
    // Injects both prompts. The first records each KeyQuestion and returns answer, where nullopt
    // stands for a cancelled prompt. The second records the confirmation text and returns confirm.
    // Set answer and confirm before clicking. A failed ASSERT here only returns from open, so
    // callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void open(KeyOverview overview = fourKeys(), const QString& selected = {})
    {
        dialog = std::make_unique<KeysDialog>(
            std::move(overview), selected, nullptr,
            [this](QWidget*, const KeyQuestion& q) {
                asked.push_back(q);
                return answer;
            },
            [this](QWidget*, const QString& question) {
                confirmations << question;
                return confirm;
            });
        // The widgets are found by object name, so renaming one in the dialog breaks these
        // lookups.
        table = dialog->findChild<QTableWidget*>("tblKeys");
        change = dialog->findChild<QPushButton*>("cmdChange");
        forget = dialog->findChild<QPushButton*>("cmdForget");
        ASSERT_TRUE(table && change && forget);
    }
    QString cell(int row, int column) const { return table->item(row, column)->text(); }
    void select(int row) { table->selectRow(row); }
    QString detail() const { return dialog->findChild<QLabel*>("lblDetail")->text(); }

    std::unique_ptr<KeysDialog> dialog;
    QTableWidget* table = nullptr;
    QPushButton* change = nullptr;
    QPushButton* forget = nullptr;
    std::vector<KeyQuestion> asked;
    std::optional<KeyAnswer> answer;
    QStringList confirmations;
    bool confirm = false;
};

TEST_F(KeysDialogView, rows_showTheSourceAndServices_buttonsOnlyWhereTheyApply)
{
    // Opening with KQ_RUN selected must start the selection on row 2.
    ASSERT_NO_FATAL_FAILURE(open(fourKeys(), QStringLiteral("KQ_RUN")));
    EXPECT_EQ(table->horizontalHeaderItem(0)->text(), "Key");
    EXPECT_EQ(table->horizontalHeaderItem(1)->text(), "Comes from");
    EXPECT_EQ(table->horizontalHeaderItem(2)->text(), "Used by");
    EXPECT_EQ(table->currentRow(), 2); // the key asked for is selected at first
    struct Row {
        const char* source;
        const char* services;
        bool change;
        bool forget;
        const char* detailStart;
    };
    // Change is enabled on every row but Environment, since an environment variable cannot be
    // replaced from the dialog. Forget is enabled only where a value is kept, in the keyring or
    // for this run.
    const Row rows[] = {
        {"Environment", "Env", false, false, "KQ_ENV is set in Quenlar's environment"},
        {"Keyring", "Ring, Mix", true, true, "Kept in the keyring"},
        {"This run only", "Run", true, true, "Given for this run only"},
        {"Missing", "Both", true, false, "Neither set in the environment nor kept"},
    };
    for (int row = 0; row < 4; ++row) {
        select(row);
        EXPECT_EQ(cell(row, 1), rows[row].source) << "row " << row;
        EXPECT_EQ(cell(row, 2), rows[row].services) << "row " << row;
        EXPECT_EQ(change->isEnabled(), rows[row].change) << "row " << row;
        EXPECT_EQ(forget->isEnabled(), rows[row].forget) << "row " << row;
        // The loop ends on row 3. The check below therefore reads the Missing row's detail, which
        // ends with that row's note in parentheses.
        EXPECT_TRUE(detail().startsWith(rows[row].detailStart))
            << "row " << row << ": " << detail().toStdString();
    }
    // Why a key is missing, when the keyring could not say.
    EXPECT_TRUE(detail().endsWith("(no keyring is available: gone)")) << detail().toStdString();

    // Each control needs an accessible name, and each button a tooltip.
    for (QWidget* w : std::initializer_list<QWidget*>{table, change, forget,
                                                      dialog->findChild<QLabel*>("lblDetail")})
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
    for (QPushButton* b : {change, forget})
        EXPECT_FALSE(b->toolTip().isEmpty()) << b->objectName().toStdString();
}

TEST_F(KeysDialogView, noKeys_saysSo_andNothingCanBeDone)
{
    // An empty overview must leave both buttons disabled and explain the empty table instead.
    ASSERT_NO_FATAL_FAILURE(open(KeyOverview{}));
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_FALSE(change->isEnabled());
    EXPECT_FALSE(forget->isEnabled());
    EXPECT_EQ(detail(), "No service of the catalogue sends a key.");
}

TEST_F(KeysDialogView, change_asksWithTheServicesAndTheRunsChoice_andIsCollected)
{
    ASSERT_NO_FATAL_FAILURE(open());
    struct Case {
        int row;
        bool remembered; // "Remember in the keyring" as the question starts it
        const char* title;
        const char* text;
        const char* after;
        const char* hint;
    };
    // Existing keys get a title "Change key …"; the missing one gets "Key …" and says why it is
    // missing. One sender reads "Service … sends", several read "Services … send". remember starts
    // true wherever the keyring is available, except on the This run only row. The row then shows
    // the chosen destination marked "(changed)".
    const Case cases[] = {
        {1, true, "Change key KQ_RING",
         "Services \"Ring\", \"Mix\" send the key KQ_RING. The key typed here takes the place of "
         "the one in use.",
         "Keyring (changed)", "ring hint"},
        {2, false, "Change key KQ_RUN",
         "Service \"Run\" sends the key KQ_RUN. The key typed here takes the place of the one in "
         "use.",
         "This run only (changed)", "run hint"},
        {3, true, "Key KQ_NONE",
         "Service \"Both\" sends the key KQ_NONE, which is neither set in the environment nor "
         "kept in the keyring.",
         "Keyring (changed)", "none hint"},
    };
    for (const Case& c : cases) {
        select(c.row);
        // The answer carries the same remember flag the question started with, so the row after
        // the change follows that choice.
        answer = KeyAnswer{QStringLiteral("n3w-s3cret"), c.remembered};
        change->click();
        ASSERT_FALSE(asked.empty());
        const KeyQuestion& q = asked.back();
        EXPECT_EQ(q.remember, c.remembered) << "row " << c.row;
        EXPECT_EQ(q.title, c.title) << "row " << c.row;
        EXPECT_EQ(q.text, c.text) << "row " << c.row;
        EXPECT_EQ(q.hint, c.hint) << "row " << c.row;
        EXPECT_EQ(cell(c.row, 1), c.after) << "row " << c.row;
        EXPECT_TRUE(detail().startsWith("Changed:")) << "row " << c.row;
    }
    // Changes are only collected here, one edit per changed key in the order made; nothing reaches
    // SessionKeys or the keyring until applyKeyEdits.
    const std::vector<KeyEdit> edits = dialog->edits();
    ASSERT_EQ(edits.size(), 3u);
    EXPECT_EQ(edits[0].name, "KQ_RING");
    ASSERT_TRUE(edits[0].change);
    EXPECT_EQ(edits[0].change->key, "n3w-s3cret");
    EXPECT_TRUE(edits[0].change->remember);
    EXPECT_FALSE(edits[1].change->remember);

    // Cancelled, nothing more is collected; the key is never in the table.
    answer.reset();
    select(1);
    change->click();
    // Row 1 was already changed. A cancelled second change neither adds an edit nor alters the
    // first one.
    EXPECT_EQ(dialog->edits().size(), 3u);
    for (int row = 0; row < table->rowCount(); ++row)
        for (int column = 0; column < table->columnCount(); ++column)
            EXPECT_FALSE(cell(row, column).contains("s3cret"));
}

TEST_F(KeysDialogView, forget_isConfirmedFirst_thenCollected)
{
    ASSERT_NO_FATAL_FAILURE(open());
    select(1);
    // confirm is still false, so this first click is refused. The row and the edits must stay as
    // they were.
    forget->click();
    ASSERT_EQ(confirmations.size(), 1);
    EXPECT_TRUE(confirmations[0].startsWith("Forget the key KQ_RING?"))
        << confirmations[0].toStdString();
    EXPECT_TRUE(confirmations[0].contains("Services \"Ring\", \"Mix\" send it"));
    EXPECT_TRUE(dialog->edits().empty()); // not confirmed
    EXPECT_EQ(cell(1, 1), "Keyring");

    confirm = true;
    forget->click();
    const std::vector<KeyEdit> edits = dialog->edits();
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].name, "KQ_RING");
    // An edit with no change means forget.
    EXPECT_FALSE(edits[0].change);
    EXPECT_EQ(cell(1, 1), "Missing (forgotten)");
    // After forgetting, the row is treated as Missing: Forget is disabled and Change stays
    // available.
    EXPECT_FALSE(forget->isEnabled()); // nothing is left to forget
    EXPECT_TRUE(change->isEnabled());
}

TEST_F(KeysDialogView, withoutAKeyring_aChangedKeyIsForThisRun)
{
    ASSERT_NO_FATAL_FAILURE(open(fourKeys(false)));
    select(3);
    // The user's answer asks to remember the key. Because the overview says there is no keyring,
    // the collected edit must turn that into this run only.
    answer = KeyAnswer{QStringLiteral("k"), true};
    change->click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_FALSE(asked[0].keyringAvailable);
    // The question carries availability and the reason, so the prompt can explain why remembering
    // is not offered.
    EXPECT_EQ(asked[0].keyringProblem, "gone");
    ASSERT_EQ(dialog->edits().size(), 1u);
    EXPECT_FALSE(dialog->edits()[0].change->remember);
    EXPECT_EQ(cell(3, 1), "This run only (changed)");
}

// ---------------------------------------------------------------- the edits done

TEST(KeyEdits, reachTheKeyringAndThisRun_andAKeyringThatSaysNoIsASentence)
{
    // KQ_K starts as "old" in the keyring and "earlier" for this run. change replaces it, and
    // forget is an edit without an answer.
    const auto change = [](const char* key, bool remember) {
        return KeyEdit{QStringLiteral("KQ_K"), KeyAnswer{QString::fromLatin1(key), remember}};
    };
    const KeyEdit forget{QStringLiteral("KQ_K"), std::nullopt};
    const SecretResult locked{
        SecretResult::State::Locked, {}, QStringLiteral("it was not unlocked")};
    struct Case {
        const char* name;
        std::optional<SecretResult> down; // how the keyring answers, when not as it should
        KeyEdit edit;
        const char* inKeyring; // after the edit; empty: none
        const char* forTheRun; // what this run sends; empty: none
        QStringList sentences;
    };
    // Worked cases. Remembering writes the keyring and this run. A run-only change leaves "old" in
    // the keyring. Forget empties both. A locked keyring keeps "old"; a change still reaches this
    // run. After a locked forget the run's "earlier" is gone, yet the read still finds "old" in
    // the keyring. Each of the two locked cases yields one sentence.
    const Case cases[] = {
        {"changeRemembered", {}, change("new", true), "new", "new", {}},
        {"changeForTheRun", {}, change("new", false), "old", "new", {}},
        {"forget", {}, forget, "", "", {}},
        {"changeRemembered_keyringLocked",
         locked,
         change("new", true),
         "old",
         "new",
         {"The keyring was not unlocked, so the key is kept only until Quenlar ends."}},
        {"forget_keyringLocked",
         locked,
         forget,
         "old",
         "old",
         {"The keyring was not unlocked, so it still holds the key KQ_K."}},
    };
    // Keeps KQ_K out of the environment, so keys.read can only answer from this run or the
    // keyring.
    const test::ScopedVariable unset{"KQ_K", std::nullopt};
    for (const Case& c : cases) {
        auto keyring = std::make_shared<test::FakeSecretStore>();
        keyring->keys.insert(QStringLiteral("KQ_K"), QStringLiteral("old"));
        SessionKeys keys(keyring);
        keys.keep(QStringLiteral("KQ_K"), QStringLiteral("earlier"));
        // The failure is only in force while the edits apply. It is reset before the checks, so
        // keys.read below can reach the keyring's contents.
        keyring->down = c.down;
        EXPECT_EQ(applyKeyEdits(keys, {c.edit}), c.sentences) << "case: " << c.name;
        keyring->down.reset();
        EXPECT_EQ(keyring->keys.value(QStringLiteral("KQ_K")), c.inKeyring) << "case: " << c.name;
        const SecretResult sent = keys.read(QStringLiteral("KQ_K"));
        // Only a Done read counts as a value; any other state compares as an empty string,
        // matching the cases where nothing is sent.
        EXPECT_EQ(sent.state == SecretResult::State::Done ? sent.value : QString(), c.forTheRun)
            << "case: " << c.name;
    }
}

} // namespace
} // namespace quenlar
