/*
 * Exercises three dialogs whose work finishes later or may fail: confirming a safety number,
 * opening a link and saving a QR picture. Each gets its outside action as a function, which the
 * tests replace with small coroutines or lambdas that record calls, wait for an event or fail on
 * request. An AsyncEvent holds an operation open so that the loading or saving state can be
 * examined, and setting it lets the operation go on. Outcomes are then read from the result
 * callback, the recorded calls or the notice shown in the host.
 */
#include "core/utils/async_event.h"
#include "infra/desktop/picture_folder.h"
#include "support/overlay_fixture.h"
#include "support/screenshot.h"
#include "support/shown_overlays.h"
#include "support/wait_for.h"
#include "ui/components/dialogs/link_confirmation_dialog.h"
#include "ui/components/dialogs/safety_number_dialog.h"
#include "ui/components/dialogs/support_dialog.h"
#include "ui/components/overlay.h"
#include "ui/components/overlay_host.h"
#include "ui/theme/typography.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include <stdexcept>

namespace velorin {
namespace {

class ConfirmDialogTest : public test::OverlayFixture {
protected:
    ConfirmDialogTest() : OverlayFixture(QSize(800, 640)) {}

    // Returns the text of the notice now shown in the host, which is how the link and support
    // dialogs tell the user about an outcome.
    QString notice() const { return test::shownNotice(host); }
};

// Parameters are taken by value on purpose: they live in the coroutine's frame and stay valid
// while it is suspended, whereas references could outlast what they refer to. The shared pointer
// keeps the event alive for the same reason.
QCoro::Task<std::optional<QString>> loadWhenReady(std::shared_ptr<AsyncEvent> ready, std::optional<QString> number) {
    co_await ready->wait();
    co_return number;
}

QCoro::Task<bool> answer(bool value) {
    co_return value;
}

QCoro::Task<std::optional<QString>> noNumber() {
    co_return std::nullopt;
}

// Holds the real save back until the gate is set, then moves its own copies of the data into it.
QCoro::Task<void> saveWhenLet(std::shared_ptr<AsyncEvent> gate, QByteArray bytes, QString name, QString folder) {
    co_await gate->wait();
    co_await PictureFolder::save(std::move(bytes), std::move(name), std::move(folder));
}

TEST_F(ConfirmDialogTest, ItMatchesIsOfferedOnlyForAShownNumberAndMarksExactlyThatNumber) {
    auto ready = std::make_shared<AsyncEvent>();
    std::optional<QString> number = QStringLiteral("1a2b 3c4d 5e6f 7081 92a3 b4c5 d6e7 f809");
    // Captured by reference below, so changing it midway makes the same source fail first and
    // succeed later.
    bool storeWorks = false;
    QStringList marked;
    SafetyNumberSource source;
    source.load = [&] { return loadWhenReady(ready, number); };
    source.markVerified = [&](QString shown) {
        marked.append(shown);
        return answer(storeWorks);
    };
    QList<bool> results;
    Overlay *overlay = SafetyNumberDialog::show(host, source, QStringLiteral("Jana"), AppLocalizationsEn(), typo(),
                                                [&](bool verified) { results.append(verified); });
    auto *dialog = qobject_cast<SafetyNumberDialog *>(overlay->content());
    ASSERT_NE(dialog, nullptr);
    // The load is still waiting for the event, so there is no number on screen to confirm.
    EXPECT_FALSE(dialog->verifyButton()->isEnabled()) << "nothing compared while loading";
    EXPECT_FALSE(test::saveScreenshot(&root, QStringLiteral("safety_number_loading")).isEmpty());

    ready->set();
    ASSERT_TRUE(test::waitUntil([&] { return dialog->shownNumber().has_value(); }));
    EXPECT_TRUE(dialog->verifyButton()->isEnabled());
    EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("safetyNumber"))->text(), *number);
    EXPECT_FALSE(test::saveScreenshot(&root, QStringLiteral("safety_number_shown")).isEmpty());

    // A mark the store did not take is said, and the dialog stays.
    dialog->verifyButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return dialog->errorLabel()->isVisible(); }));
    // The string passed on is the one displayed, spaces included, and not a value fetched again.
    EXPECT_EQ(marked, QStringList{*number});
    EXPECT_FALSE(overlay->isDismissed());
    EXPECT_TRUE(results.isEmpty());
    EXPECT_FALSE(test::saveScreenshot(&root, QStringLiteral("safety_number_not_stored")).isEmpty());

    storeWorks = true;
    // A disabled button ignores click(), so the second attempt has to wait until the dialog has
    // finished with the failed one. Otherwise the click would be lost and the wait below would run
    // out.
    ASSERT_TRUE(test::waitUntil([&] { return dialog->verifyButton()->isEnabled(); }));
    dialog->verifyButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return overlay->isDismissed(); }));
    // The failed attempt added nothing, so the list holds only the success.
    EXPECT_EQ(results, QList<bool>{true});
}

TEST_F(ConfirmDialogTest, WithoutAKeyThereIsNothingToVerifyAndCloseAnswersFalse) {
    SafetyNumberSource source;
    source.load = [] { return noNumber(); };
    int markCalls = 0;
    source.markVerified = [&](QString) {
        ++markCalls;
        return answer(true);
    };
    QList<bool> results;
    Overlay *overlay = SafetyNumberDialog::show(host, source, QStringLiteral("Jana"), AppLocalizationsCs(), typo(),
                                                [&](bool verified) { results.append(verified); });
    auto *dialog = qobject_cast<SafetyNumberDialog *>(overlay->content());
    ASSERT_TRUE(test::waitUntil([&] { return dialog->verifyButton()->text() == QStringLiteral("Sedí, ověřeno") &&
                                             !dialog->shownNumber() && dialog->isVisible(); }));
    // A missing number looks the same before and after loading, so pending events are handled once
    // more before the button is judged.
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialog->verifyButton()->isEnabled());
    // click() does nothing on a disabled button, so the store must not be reached even though this
    // one would accept the mark.
    dialog->verifyButton()->click();
    EXPECT_EQ(markCalls, 0);
    EXPECT_FALSE(test::saveScreenshot(&root, QStringLiteral("safety_number_no_key")).isEmpty());
    dialog->closeButton()->click();
    EXPECT_EQ(results, QList<bool>{false});

    // A tap outside gives no result.
    overlay = SafetyNumberDialog::show(host, source, QStringLiteral("Jana"), AppLocalizationsCs(), typo(),
                                       [&](bool verified) { results.append(verified); });
    // Unlike the Close button, which answers false, a press outside never calls the callback, so
    // the list keeps its one entry.
    test::mousePress(overlay, QPoint(3, 3));
    EXPECT_EQ(results, QList<bool>{false});
}

TEST_F(ConfirmDialogTest, TheLinkDialogShowsTheHostThatWillOpenAndOpensTheNormalisedTarget) {
    QList<QUrl> opened;
    bool openerWorks = true;
    UrlOpener opener = [&](const QUrl &url) {
        opened.append(url);
        return openerWorks;
    };
    // A QPointer turns null by itself when its widget is destroyed, so whoever holds it can tell
    // whether the asking widget still exists.
    QPointer<QWidget> asker(&root);
    Overlay *overlay = showLinkConfirmation(host, typo(), AppLocalizationsEn(), QStringLiteral("example.com"), opener, asker);
    ASSERT_NE(overlay, nullptr);
    auto *dialog = qobject_cast<LinkConfirmationDialog *>(overlay->content());
    // The label's text may contain zero-width spaces, which let a long host name wrap. They are
    // invisible, so they are removed before comparing.
    EXPECT_EQ(dialog->hostLabel()->text().remove(QChar(0x200B)), QStringLiteral("example.com"));
    dialog->openButton()->click();
    EXPECT_TRUE(overlay->isDismissed());
    // An address typed without a scheme is opened as https.
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com"))});

    overlay = showLinkConfirmation(host, typo(), AppLocalizationsEn(), QStringLiteral("HTTPS://x.cz/a"), opener, asker);
    qobject_cast<LinkConfirmationDialog *>(overlay->content())->openButton()->click();
    EXPECT_EQ(opened.last(), QUrl(QStringLiteral("https://x.cz/a"))) << "the scheme is not doubled";

    const QString deceptive = QStringLiteral(
        "https://accounts.mybank.com.session-renewal.very-long-deceptive-host-name.example/login/confirm/"
        "0123456789abcdef0123456789abcdef0123456789abcdef");
    // The beginning of this host looks like a familiar site, but its end decides where the link
    // leads. The host must therefore be shown in full, while the complete link may be cut short
    // with dots, and the frame must still fit the window.
    overlay = showLinkConfirmation(host, typo(), AppLocalizationsEn(), deceptive, opener, asker);
    dialog = qobject_cast<LinkConfirmationDialog *>(overlay->content());
    EXPECT_EQ(dialog->hostLabel()->text().remove(QChar(0x200B)),
              QStringLiteral("accounts.mybank.com.session-renewal.very-long-deceptive-host-name.example"));
    EXPECT_TRUE(dialog->linkLabel()->text().endsWith(QStringLiteral("...")));
    EXPECT_TRUE(dialog->hostLabel()->isVisible());
    EXPECT_LE(overlay->frame()->width(), root.width());
    EXPECT_FALSE(test::saveScreenshot(&root, QStringLiteral("link_confirmation")).isEmpty());
    // The opener reads this by reference, so the dialog already on screen meets a failing opener
    // and has to say so.
    openerWorks = false;
    dialog->openButton()->click();
    EXPECT_EQ(notice(), QStringLiteral("The link could not be opened."));

    // Remembered so that the loop can prove that none of the refused links reached the opener.
    const int before = int(opened.size());
    for (const char *refused : {"javascript:alert(document.cookie)", "JAVASCRIPT:alert(1)", "file:///etc/passwd"}) {
        // Refusal happens before any dialog exists: the function returns null and shows a notice
        // instead. The upper-case variant checks that the scheme is compared without regard to
        // case.
        EXPECT_EQ(showLinkConfirmation(host, typo(), AppLocalizationsCs(), QString::fromLatin1(refused), opener, asker),
                  nullptr)
            << refused;
        EXPECT_EQ(notice(), QStringLiteral("Odkaz se nepodařilo otevřít.")) << refused;
    }
    EXPECT_EQ(opened.size(), before);

    // An opener may throw as well as return false. The exception must not escape the click; its
    // message is shown after "Error: ".
    UrlOpener failing = [](const QUrl &) -> bool { throw std::runtime_error("no browser"); };
    overlay = showLinkConfirmation(host, typo(), AppLocalizationsEn(), QStringLiteral("x.cz"), failing, asker);
    qobject_cast<LinkConfirmationDialog *>(overlay->content())->openButton()->click();
    EXPECT_EQ(notice(), QStringLiteral("Error: no browser"));
}

TEST_F(ConfirmDialogTest, TheSupportDialogSavesItsQrPictureAndSaysSo) {
    const QString qr = tempPath(QStringLiteral("qr.png"));
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(Qt::white);
    // A real file is needed because the dialog is given a path and the saver receives the bytes.
    ASSERT_TRUE(picture.save(qr));
    const QString pictures = tempPath(QStringLiteral("Pictures"));
    auto gate = std::make_shared<AsyncEvent>();
    int saves = 0;
    // The gate and folder are captured by value, so the saver keeps its own copies, while the
    // counter is a reference and must outlive every call.
    SupportDialog::PictureSaver saver = [&saves, gate, pictures](QByteArray bytes, QString name) {
        ++saves;
        return saveWhenLet(gate, std::move(bytes), std::move(name), pictures);
    };
    auto *dialog = new SupportDialog(qr, saver, host, typo(), AppLocalizationsEn());
    dialog->showIn(host);
    EXPECT_FALSE(test::saveScreenshot(&root, QStringLiteral("support_dialog")).isEmpty());
    EXPECT_EQ(dialog->downloadButton()->toolTip(), QStringLiteral("Download the QR code"));

    for (int round = 1; round <= 2; ++round) {
        // The gate is still open from the round before. Without the reset, the second save could
        // finish before its saving state is checked.
        gate->reset();
        int finished = 0;
        // The lambda refers to a counter that lives for one round only, so it is disconnected
        // before that counter goes out of scope.
        auto connection = QObject::connect(dialog, &SupportDialog::saveFinished, [&] { ++finished; });
        dialog->downloadButton()->click();
        EXPECT_TRUE(dialog->isSaving());
        EXPECT_FALSE(dialog->downloadButton()->isVisible());
        EXPECT_TRUE(dialog->savingIndicator()->isVisible());
        // Pressed again while saving: nothing more happens.
        dialog->downloadButton()->click();
        // The button is hidden by now, but click() works on hidden widgets too, so the dialog
        // itself has to refuse a second save. The count therefore equals the round number.
        EXPECT_EQ(saves, round);
        gate->set();
        ASSERT_TRUE(test::waitUntil([&] { return finished == 1; }));
        QObject::disconnect(connection);
        EXPECT_EQ(notice(), QStringLiteral("QR code saved to the gallery."));
        EXPECT_TRUE(dialog->downloadButton()->isVisible());
    }
    // A second save never replaces the first picture.
    EXPECT_TRUE(QFile::exists(pictures + QStringLiteral("/Velorin_podpora_QR.png")));
    // The second picture has the same name, so a number is added before the extension: " (1)".
    EXPECT_TRUE(QFile::exists(pictures + QStringLiteral("/Velorin_podpora_QR (1).png")));

    // The picture's path leads to no file. The gate stays open after the last round, so nothing
    // here can hang on it.
    auto *missing = new SupportDialog(tempPath(QStringLiteral("none.png")), saver, host, typo(), AppLocalizationsCs());
    missing->showIn(host);
    int finished = 0;
    QObject::connect(missing, &SupportDialog::saveFinished, [&] { ++finished; });
    missing->downloadButton()->click();
    // The signal marks the end of an attempt, failed ones included, so it can be waited for here
    // too.
    ASSERT_TRUE(test::waitUntil([&] { return finished == 1; }));
    // Only the beginning is compared, because the rest of the notice is the reason for the
    // failure.
    EXPECT_TRUE(notice().startsWith(QStringLiteral("Nepodařilo se uložit QR kód: "))) << notice().toStdString();
}

} // namespace
} // namespace velorin
