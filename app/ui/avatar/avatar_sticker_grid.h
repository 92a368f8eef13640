#pragma once

#include "core/avatar/avatar_config.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QStackedLayout;

namespace velorin {

class AvatarStore;
class OverlayHost;
class Providers;
class Typography;
struct AvatarPose;

// What the sticker grid needs of the rest of the program.
struct AvatarStickerServices {
    std::shared_ptr<AvatarStore> store;
    // Opens the avatar editor on the given avatar (none: the default one);
    // what it saves reaches the grid through the store.
    std::function<void(std::optional<AvatarConfig>)> openEditor;
    Typography *typography = nullptr;

    static AvatarStickerServices from(Providers &providers, QPointer<OverlayHost> overlays, Typography *typography);
};

// The stickers tab of the emoji panel: the user's avatar in each of the 24
// poses, four to a line; a tap hands that pose to the pick callback. Without
// an avatar it offers to create one. It follows every save of the avatar.
// Its texts are Czech in every UI language.
class AvatarStickerGrid : public QWidget {
    Q_OBJECT
public:
    using PickCallback = std::function<void(const AvatarPose &)>;
    static constexpr int kColumns = 4;
    static constexpr int kGap = 6;
    static constexpr int kMargin = 8;

    AvatarStickerGrid(AvatarStickerServices services, PickCallback onPick, QWidget *parent = nullptr);
    ~AvatarStickerGrid() override;

    bool showsGrid() const;
    // The cell of pose `index`, for input in tests; null without a grid.
    QWidget *cell(int index) const;
    QWidget *createButton() const;
    QWidget *editButton() const;

private:
    void rebuild();

    AvatarStickerServices m_services;
    PickCallback m_onPick;
    QStackedLayout *m_pages;
    QWidget *m_prompt;
    QWidget *m_createButton = nullptr;
    QWidget *m_gridPage = nullptr;
    QWidget *m_editButton = nullptr;
    std::vector<QWidget *> m_cells;
};

} // namespace velorin
