#include "ui/avatar/avatar_sticker_grid.h"

#include "ui/components/unavailable_page.h"

#include <QLabel>
#include <QVBoxLayout>

namespace velorin {

AvatarStickerGrid::AvatarStickerGrid(PickCallback onPick, QWidget *parent)
    : QWidget(parent), m_onPick(std::move(onPick)) {
    setObjectName(QStringLiteral("avatarStickerGrid"));
    auto *layout = new QVBoxLayout(this);
    auto *line = new QLabel(UnavailablePage::notAvailableText(), this);
    line->setAlignment(Qt::AlignCenter);
    line->setWordWrap(true);
    layout->addWidget(line);
}

} // namespace velorin
