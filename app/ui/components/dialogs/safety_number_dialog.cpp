/*
 * Shows the safety number shared with one contact and records the user's word that it matches. The
 * constructor builds three stacked pages and starts load(), which awaits the source and hands its
 * answer to showNumber(); that picks the page and decides whether the verify button works.
 * Pressing that button runs markVerified(), which either closes the dialog with a result or shows
 * an error and loads again. m_number ties the two coroutines together: it holds what is on screen,
 * and only that is ever marked. Both coroutines may outlive the dialog, so they check a QPointer
 * after waiting before they touch a member.
 */
#include "ui/components/dialogs/safety_number_dialog.h"

#include "core/crypto/encryption_key_manager.h"
#include "core/utils/async.h"
#include "ui/components/busy_spinner.h"
#include "ui/components/overlay.h"
#include "ui/components/overlay_host.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/typography.h"
#include "ui/theme/widget_colors.h"

#include <QFont>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace velorin {

namespace {
constexpr const char *kTag = "[Velorin safety number]";
constexpr int kLoadingHeight = 100;
constexpr int kSpinnerDiameter = 36;
constexpr double kExplanationPx = 13;
constexpr double kNumberPx = 18;
constexpr double kLetterSpacing = 1.5;
} // namespace

// Both functions hold their own copy of the shared pointer and of the phone number, so the key
// manager stays alive as long as either of them does, even after the caller has let go of it.
SafetyNumberSource SafetyNumberSource::of(std::shared_ptr<EncryptionKeyManager> keys, QString phone) {
    SafetyNumberSource source;
    source.load = [keys, phone] { return keys->safetyNumberFor(phone); };
    source.markVerified = [keys, phone](QString shown) { return keys->markKeyVerified(phone, std::move(shown)); };
    return source;
}

SafetyNumberDialog::SafetyNumberDialog(SafetyNumberSource source, QString displayName, AppLocalizations strings,
                                       Typography &typography, QWidget *parent)
    : AlertDialog(strings.tr2(QStringLiteral("Safety number"), QStringLiteral("Bezpečnostní číslo")), typography,
                  parent),
      m_source(std::move(source)), m_displayName(std::move(displayName)), m_strings(strings) {
    // The order in which pages are added to m_states matters: showNumber() selects them by index,
    // 0 for the spinner, 1 for the number and 2 for the text about the missing key. A page
    // inserted in between shifts those indices.
    setMinimumWidth(420);
    m_states = new QStackedLayout;

    auto *loading = new QWidget(this);
    loading->setFixedHeight(kLoadingHeight);
    auto *loadingColumn = new QVBoxLayout(loading);
    auto *spinner = new BusySpinner(kSpinnerDiameter, QColor::fromRgba(kLightBlue), loading);
    loadingColumn->addWidget(spinner, 0, Qt::AlignCenter);
    // The first widget added to a QStackedLayout becomes the current one, so the spinner shows
    // without a call to setCurrentIndex().
    m_states->addWidget(loading);

    auto *numbered = new QWidget(this);
    auto *numberColumn = new QVBoxLayout(numbered);
    numberColumn->setContentsMargins(0, 0, 0, 0);
    numberColumn->setSpacing(12);
    // Reads m_displayName because the parameter displayName has already been moved from in the
    // initializer list.
    m_explanation = new QLabel(
        strings.tr2(QStringLiteral("Compare this code with ") + m_displayName +
                        QStringLiteral(" over the phone, in person, or through another channel you both trust. If "
                                       "it matches, nobody can impersonate either of you or read your conversation."),
                    QStringLiteral("Porovnej tenhle kód s ") + m_displayName +
                        QStringLiteral(" po telefonu, osobně, nebo jiným kanálem, kterému oba důvěřujete. Pokud sedí, "
                                       "nikdo se nemůže vydávat za jednoho z vás a číst si vaši konverzaci.")),
        numbered);
    m_explanation->setWordWrap(true);
    // The contact's name is part of this text. Left to detect the format itself, QLabel could
    // render a name that contains markup as rich text.
    m_explanation->setTextFormat(Qt::PlainText);
    setTextColor(m_explanation, withAlpha(Qt::white, 0.7));
    typography.apply(m_explanation, kExplanationPx);
    numberColumn->addWidget(m_explanation);
    m_numberLabel = new QLabel(numbered);
    m_numberLabel->setObjectName(QStringLiteral("safetyNumber"));
    m_numberLabel->setAlignment(Qt::AlignCenter);
    m_numberLabel->setWordWrap(true);
    m_numberLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_numberLabel->setStyleSheet(QStringLiteral("QLabel { color: white; background-color: #1E1E1E;"
                                                " border: 1px solid rgba(255, 255, 255, 61); border-radius: 10px;"
                                                " padding: 14px; }"));
    // The style hint makes Qt look for another monospaced family where this one is not installed.
    // Absolute spacing adds 1.5 pixels after each character, whatever the font size.
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setStyleHint(QFont::Monospace);
    mono.setLetterSpacing(QFont::AbsoluteSpacing, kLetterSpacing);
    m_numberLabel->setFont(mono);
    typography.apply(m_numberLabel, kNumberPx);
    numberColumn->addWidget(m_numberLabel);
    m_states->addWidget(numbered);

    m_noKey = new QLabel(strings.tr2(QStringLiteral("This contact has no known public key yet. Try again once you have "
                                                    "written to each other at least once."),
                                     QStringLiteral("Veřejný klíč tohoto kontaktu zatím není známý. Zkus to znovu, až "
                                                    "si napíšete alespoň jednou.")),
                         this);
    m_noKey->setWordWrap(true);
    setTextColor(m_noKey, withAlpha(Qt::white, 0.7));
    m_states->addWidget(m_noKey);
    content()->addLayout(m_states);

    m_error = addText({}, kExplanationPx, 1);
    setTextColor(m_error, QColor::fromRgba(kErrorColor));
    m_error->hide();

    m_close = addTextButton(strings.tr2(QStringLiteral("Close"), QStringLiteral("Zavřít")));
    connect(m_close, &QPushButton::clicked, this, [this] {
        Q_EMIT finished(false);
        dismiss();
    });
    m_verify = addFilledButton(strings.tr2(QStringLiteral("It matches, verified"), QStringLiteral("Sedí, ověřeno")),
                               kPrimaryColor);
    // Stays disabled until showNumber() has a number to offer.
    m_verify->setEnabled(false);
    connect(m_verify, &QPushButton::clicked, this, [this] { detach(markVerified(), kTag); });
    // Must come last. The task starts running at once, and a source that answers without
    // suspending reaches showNumber() before the constructor returns, when all labels and buttons
    // have to exist. In that case loaded() has been emitted before a caller could connect to it.
    detach(load(), kTag);
}

Overlay *SafetyNumberDialog::show(OverlayHost &overlays, SafetyNumberSource source, QString displayName,
                                  AppLocalizations strings, Typography &typography,
                                  std::function<void(bool)> onResult) {
    auto *dialog = new SafetyNumberDialog(std::move(source), std::move(displayName), strings, typography);
    // An empty callback is not connected, since calling an empty std::function throws. With the
    // dialog as context, the connection ends when the dialog is destroyed.
    if (onResult) connect(dialog, &SafetyNumberDialog::finished, dialog, std::move(onResult));
    return dialog->showIn(overlays);
}

QCoro::Task<void> SafetyNumberDialog::load() {
    QPointer self(this);
    // The copy lives in the coroutine's frame, so the function and what it captured survive the
    // wait even if the dialog and m_source are gone.
    auto loader = m_source.load;
    std::optional<QString> number;
    try {
        auto loaded = co_await loader();
        number = loaded;
    } catch (const std::exception &) {
        // A failed load is treated like an unknown key: the user gets the third page and cannot
        // verify.
        number.reset();
    }
    if (!self) co_return;
    showNumber(number);
}

void SafetyNumberDialog::showNumber(const std::optional<QString> &number) {
    // Also replaces the earlier number on a reload, so an empty answer clears it and
    // markVerified() has nothing left to mark.
    m_number = number;
    if (number) {
        m_numberLabel->setText(*number);
        m_states->setCurrentIndex(1);
    } else {
        m_states->setCurrentIndex(2);
    }
    // Only a number the user can see can be confirmed.
    m_verify->setEnabled(number.has_value());
    Q_EMIT loaded();
}

QCoro::Task<void> SafetyNumberDialog::markVerified() {
    if (!m_number) co_return;
    QPointer self(this);
    // Taken before the wait, so the source receives the number that was on screen when the button
    // was pressed.
    const QString shown = *m_number;
    // Blocks a second press while the first mark is pending. After a failure only showNumber(), at
    // the end of the reload, enables the button again.
    m_verify->setEnabled(false);
    m_error->hide();
    auto mark = m_source.markVerified;
    bool stored = false;
    try {
        auto result = co_await mark(shown);
        stored = result;
    } catch (const std::exception &) {
        stored = false;
    }
    if (!self) co_return;
    if (stored) {
        // The result goes out before dismiss(), as with "Close", so listeners hear it ahead of the
        // closing.
        Q_EMIT finished(true);
        dismiss();
        co_return;
    }
    m_error->setText(m_strings.tr2(
        QStringLiteral("Could not mark the contact as verified. Compare the code again and retry."),
        QStringLiteral("Kontakt se nepodařilo označit jako ověřený. Porovnej kód znovu a zkus to ještě jednou.")));
    // load() leaves this label alone, so the error stays visible beside the reloaded number until
    // the next press hides it.
    m_error->show();
    // The key may have changed meanwhile: the user compares what is current.
    co_await load();
}

} // namespace velorin
