/*
 * Checks how ContentCrypto seals and opens the texts of polls and reactions with a content key. A
 * poll is opened as a whole: if one of its texts fails, it comes back unchanged. Reactions are
 * opened one by one, and those that do not open are kept as they are. Votes and ids stay readable
 * in a sealed poll, which is why an update of the votes can be applied without a key. Keys are
 * made anew in each run, so results are checked by decrypting them and not against fixed
 * ciphertext.
 */
#include "core/crypto/content_crypto.h"
#include "core/crypto/crypto_utils.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velorin {
namespace {

// The reason for the failure comes after this prefix and differs between the cases, so the tests
// count the prefix alone.
const QString kLogPrefix = QStringLiteral("[Velorin poll] could not open the poll text: CryptoException: ");

// Two options share the text Pizza, so that their sealed forms can be compared and a match by text
// instead of by id would show. The accents and the emoji take several bytes each in UTF-8, and one
// option has no voters.
PollData lunchPoll() {
    return PollData{QStringLiteral("Oběd?"),
                    {PollOption{QStringLiteral("a"), QStringLiteral("Pizza"), {QStringLiteral("420111")}},
                     PollOption{QStringLiteral("b"), QStringLiteral("Pizza"), {}},
                     PollOption{QStringLiteral("c"), QStringLiteral("Salát 🥗"), {QStringLiteral("420222"), QStringLiteral("420333")}}},
                    true,
                    false};
}

TEST(ContentCryptoPoll, SealsTextsOnlyAndOpensBackWhole) {
    const QByteArray key = CryptoUtils::generateContentKey();
    const PollData poll = lunchPoll();
    const PollData sealed = ContentCrypto::sealPoll(poll, key);

    EXPECT_TRUE(sealed.isEncrypted);
    EXPECT_TRUE(sealed.allowsMultiple);
    // Decrypted with CryptoUtils and not with openPoll, so a mistake made alike in sealing and
    // opening cannot cancel itself out.
    EXPECT_EQ(CryptoUtils::decrypt(sealed.question, key), poll.question);
    ASSERT_EQ(sealed.options.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sealed.options[i].id, poll.options[i].id);
        EXPECT_EQ(sealed.options[i].votes, poll.options[i].votes);
        EXPECT_EQ(CryptoUtils::decrypt(sealed.options[i].text, key), poll.options[i].text);
    }
    EXPECT_NE(sealed.options[0].text, sealed.options[1].text) << "equal texts seal apart";
    EXPECT_EQ(sealed.toJson()["enc"], true);

    // Sealing a sealed poll must change nothing. A second layer would leave ciphertext in place of
    // the texts after one opening.
    EXPECT_EQ(ContentCrypto::sealPoll(sealed, key), sealed);
    EXPECT_EQ(ContentCrypto::openPoll(sealed, key), poll);
    EXPECT_EQ(ContentCrypto::openPoll(poll, key), poll);
    // Without a key the poll comes back as it was, still flagged as sealed.
    EXPECT_EQ(ContentCrypto::openPoll(sealed, std::nullopt), sealed);
}

TEST(ContentCryptoPoll, APollWithoutOptionsSealsItsQuestionAlone) {
    const QByteArray key = CryptoUtils::generateContentKey();
    // With no options the question is the one text there is, and the flag must still be set for
    // it.
    const PollData poll{QStringLiteral("Kdy?"), {}, false, false};
    const PollData sealed = ContentCrypto::sealPoll(poll, key);
    EXPECT_TRUE(sealed.isEncrypted);
    EXPECT_TRUE(sealed.options.isEmpty());
    EXPECT_EQ(ContentCrypto::openPoll(sealed, key), poll);
}

TEST(ContentCryptoPoll, AnUnopenablePollStaysSealedWithOneLogLine) {
    const QByteArray key = CryptoUtils::generateContentKey();
    const PollData sealed = ContentCrypto::sealPoll(lunchPoll(), key);

    // Wrong key; and a poll flagged sealed whose last text is plain, so
    // that the texts before it did open.
    PollData halfPlain = sealed;
    // The question and the first two options open with this key, and the failure comes at the last
    // text. The result must still be the sealed poll and not a mix of opened and sealed texts.
    halfPlain.options[2].text = QStringLiteral("Salát");
    PollData plainFlagged = lunchPoll();
    // Sets the flag and leaves the texts plain, so that none of them can be decrypted.
    plainFlagged.isEncrypted = true;
    const struct {
        const char *what;
        PollData poll;
        QByteArray key;
    } cases[] = {
        {"wrong key", sealed, CryptoUtils::generateContentKey()},
        {"one plain text", halfPlain, key},
        {"all plain texts", plainFlagged, key},
    };
    for (const auto &c : cases) {
        test::LogCapture log;
        EXPECT_EQ(ContentCrypto::openPoll(c.poll, c.key), c.poll) << c.what;
        // One line for the whole poll, even where all of its texts would fail.
        EXPECT_EQ(log.count(kLogPrefix), 1) << c.what;
    }
}

TEST(ContentCryptoPoll, ApplyVotesTakesVotersByIdAndNothingElse) {
    const QByteArray key = CryptoUtils::generateContentKey();
    const PollData opened = lunchPoll();
    // The update stays sealed and applyVotes gets no key, so ids and voters are all it can use.
    PollData update = ContentCrypto::sealPoll(opened, key);
    update.options.removeAt(1);
    update.options[0].votes = {QStringLiteral("420999")};
    update.options.append(PollOption{QStringLiteral("z"), QStringLiteral("Extra"), {QStringLiteral("420888")}});
    // The update now names a, c, z and c again. Option a takes its new voter, z is unknown and
    // dropped, and the later c wins, so 420777 replaces both earlier voters. Option b is missing
    // and keeps its empty list. The changed allowsMultiple and the sealed texts have no effect.
    update.options.append(PollOption{QStringLiteral("c"), QStringLiteral("later"), {QStringLiteral("420777")}});
    update.allowsMultiple = false;

    const PollData result = ContentCrypto::applyVotes(opened, update);
    const PollData expected{opened.question,
                            {PollOption{QStringLiteral("a"), QStringLiteral("Pizza"), {QStringLiteral("420999")}},
                             PollOption{QStringLiteral("b"), QStringLiteral("Pizza"), {}},
                             PollOption{QStringLiteral("c"), QStringLiteral("Salát 🥗"), {QStringLiteral("420777")}}},
                            true,
                            false};
    EXPECT_EQ(result, expected);
}

TEST(ContentCryptoReactions, OpenWhatOpensAndKeepTheRest) {
    const QByteArray key = CryptoUtils::generateContentKey();
    EXPECT_EQ(ContentCrypto::openReaction(CryptoUtils::encrypt(QStringLiteral("👍"), key), key), QStringLiteral("👍"));
    // A reaction that was never sealed cannot be decrypted and is returned as it came, so plain
    // and sealed ones can be mixed.
    EXPECT_EQ(ContentCrypto::openReaction(QStringLiteral("❤️"), key), QStringLiteral("❤️"));
    EXPECT_EQ(ContentCrypto::openReaction(QString(), key), QString());
    const QString sealed = CryptoUtils::encrypt(QStringLiteral("😂"), key);
    EXPECT_EQ(ContentCrypto::openReaction(sealed, std::nullopt), sealed);
    EXPECT_EQ(ContentCrypto::openReaction(sealed, CryptoUtils::generateContentKey()), sealed);

    // The keys are not in sorted order, and a plain reaction stands between two sealed ones.
    // Comparing the entries as lists shows that opening keeps both the order and the plain text.
    const ReactionsMap reactions{{QStringLiteral("420333"), CryptoUtils::encrypt(QStringLiteral("😂"), key)},
                                 {QStringLiteral("me"), QStringLiteral("🔥")},
                                 {QStringLiteral("420111"), CryptoUtils::encrypt(QStringLiteral("👍"), key)}};
    EXPECT_EQ(ContentCrypto::openReactions(reactions, std::nullopt).entries(), reactions.entries());
    const QList<ReactionsMap::Entry> expected{{QStringLiteral("420333"), QStringLiteral("😂")},
                                              {QStringLiteral("me"), QStringLiteral("🔥")},
                                              {QStringLiteral("420111"), QStringLiteral("👍")}};
    EXPECT_EQ(ContentCrypto::openReactions(reactions, key).entries(), expected);
    EXPECT_TRUE(ContentCrypto::openReactions(ReactionsMap(), key).isEmpty());
}

} // namespace
} // namespace velorin
