#pragma once

#include "models/poll_data.h"
#include "ui/chat/content/message_content_services.h"
#include "ui/chat/content/slot_content.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace velorin {

// A poll in a bubble: the question, one box per option with its vote count
// and a bar of its share of all votes, the faces of the first voters under
// it, and the total. A tap on an option votes through the bubble's `onVote`;
// counting and the single- or multiple-choice rule are the repository's.
class PollContent : public SlotContent {
public:
    static constexpr int kMaxVoterAvatars = 12;
    static constexpr int kAvatarSize = 24;
    static constexpr int kAvatarOverlap = 8;

    PollContent(PollData poll, QString messageId, QColor textColor, double textScale,
                std::shared_ptr<const MessageContentServices> services);

    // The votes of all options (not distinct voters) and each option's
    // share of them, 0 when nobody voted.
    struct Tally {
        int total = 0;
        QList<double> shares;
    };
    static Tally tally(const PollData &poll);
    // Whether a voter is the user: the same digits, or both at least 9 digits
    // long with the same last 9 (a number with and without its country
    // prefix). Nobody is the user while the own phone is unknown.
    static bool isMe(const QString &voterId, const QString &myPhone);
    // The voters shown under an option: digits only, each once, the first 12.
    static QStringList shownVoters(const PollOption &option);
    // What hovering a voter's face says: "You", the contact's name, or the
    // digits.
    static QString voterLabel(const QString &voterDigits, const QString &myPhone,
                              const MessageContentServices &services);
    // The debug line of a build; the question stays out of the log.
    static QString logLine(const QString &messageId, int total);

    QSize layout(int maxWidth) override;
    void paint(QPainter &painter, const QRect &rect) const override;
    void tap(QPoint at, const BubbleActions &actions) const override;

    // Where each option's box stands, relative to the content.
    QList<QRect> optionRects() const;
    bool isMineOption(int index) const;

private:
    struct OptionLayout {
        QRect box;
        QRect text;
        QRect count;
        QRect bar;
        QRect voters;
        bool mine = false;
    };

    void paintVoters(QPainter &painter, const PollOption &option, const QRect &row) const;

    PollData m_poll;
    QString m_messageId;
    QColor m_textColor;
    double m_textScale;
    std::shared_ptr<const MessageContentServices> m_services;
    QString m_myPhone;
    Tally m_tally;
    QRect m_question;
    QRect m_total;
    QList<OptionLayout> m_options;
};

} // namespace velorin
