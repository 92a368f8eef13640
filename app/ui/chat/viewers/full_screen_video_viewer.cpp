/*
 * Plays one video inside a black widget and keeps its own buttons in step with the player. The
 * constructor picks a source, creates the player through the media module and installs a listener.
 * The first loaded or buffered status leads to ready(), which reveals picture and controls and
 * starts playback. From then on player changes and button clicks meet in refreshControls(), which
 * rereads the player's state, while layoutChrome() places the children by hand on resize and when
 * the controls appear. Without a player the widget still works, because the code that uses the
 * player checks for null or runs only from its listener.
 */
#include "ui/chat/viewers/full_screen_video_viewer.h"

#include "core/utils/async.h"
#include "data/services/url_image_loader.h"
#include "l10n/viewer_texts.h"
#include "ui/chat/media/media_module.h"
#include "ui/chat/media/media_module_loader.h"
#include "ui/chat/viewers/image_save_share_sheet.h"
#include "ui/components/busy_spinner.h"
#include "ui/components/icon_tool_button.h"
#include "ui/components/overlay.h"
#include "ui/components/overlay_host.h"
#include "ui/theme/material_icons.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/widget_colors.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QToolButton>
#include <QUrl>

#include <algorithm>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin gallery]";
constexpr int kIconSize = 24;
// Every icon button is fixed to this size, so layoutChrome() can compute positions from the
// constant instead of asking the widgets.
constexpr int kButtonSize = 48;
constexpr int kButtonInset = 8;
constexpr int kSpinnerSize = 40;
constexpr int kControlsHeight = 56;

QToolButton *iconButton(std::string_view icon, QWidget *parent) {
    auto *button = iconToolButton(icon, kIconSize, Qt::white, parent);
    button->setFixedSize(kButtonSize, kButtonSize);
    return button;
}

// Whole seconds are cut, not rounded, and minutes run past 59 because there is no hour field:
// 125900 ms gives 02:05 and 3661000 ms gives 61:01.
QString clock(qint64 ms) {
    const qint64 seconds = ms / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// QString::number drops trailing zeros, so 1.0 reads "1x" and 0.25 reads "0.25x".
QString speedText(double rate) {
    return QString::number(rate) + QLatin1Char('x');
}

} // namespace

FullScreenVideoViewer::FullScreenVideoViewer(QString url, std::optional<QString> localPath, QString cacheKey,
                                             MediaViewerServices services, QWidget *parent)
    : QWidget(parent), m_url(std::move(url)), m_localPath(std::move(localPath)), m_cacheKey(std::move(cacheKey)),
      m_services(std::move(services)), m_spinner(new BusySpinner(kSpinnerSize, Qt::white, this)), m_saveButton(iconButton("download", this)), m_closeButton(iconButton("close", this)) {
    setObjectName(QStringLiteral("fullScreenVideoViewer"));
    // The controls are built before any player exists, so their handlers look at m_player when
    // clicked, not when connected.
    m_controls = buildControls();
    setFocusPolicy(Qt::StrongFocus);
    // The black Window colour set below is painted only because the widget fills its own
    // background.
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    m_saveButton->setObjectName(QStringLiteral("videoSaveShare"));
    m_saveButton->setToolTip(viewer_texts::kSaveShare.in(m_services.strings));
    connect(m_saveButton, &QToolButton::clicked, this, &FullScreenVideoViewer::openSaveShareSheet);
    m_closeButton->setObjectName(QStringLiteral("videoClose"));
    m_closeButton->setToolTip(viewer_texts::kClose.in(m_services.strings));
    connect(m_closeButton, &QToolButton::clicked, this, [this] {
        if (onClose) onClose();
    });

    // A local path wins over the URL. If neither is usable the source stays invalid: no module is
    // asked for, no message appears and the spinner remains.
    QUrl source;
    if (m_localPath) {
        source = QUrl::fromLocalFile(*m_localPath);
    } else if (m_services.images && m_services.images->isAllowed(m_url)) {
        source = QUrl(m_url);
    } else {
        qDebug().noquote() << kTag << "video not streamed: not on the server";
    }
    MediaModule *module = source.isValid() ? MediaModuleLoader::module() : nullptr;
    if (module) {
        m_player = module->createPlayback(this);
        m_video = m_player->videoView();
        // The picture stays hidden until ready(), otherwise its own surface would cover the
        // spinner.
        m_video->hide();
        MediaPlayback::Listener listener;
        listener.statusChanged = [this](MediaPlayback::Status status) {
            // Loaded and buffered can both arrive, in either order and more than once. m_ready
            // lets only the first through, so a later buffered status does not restart a video the
            // user has paused.
            if (!m_ready && (status == MediaPlayback::Status::loaded || status == MediaPlayback::Status::buffered))
                ready();
        };
        listener.failed = [](const QString &reason) {
            // The indicator stays; the buttons keep working.
            qDebug().noquote() << kTag << "video could not be played:" << reason;
        };
        // The new values are ignored here, since refreshControls() reads position, duration and
        // playing state from the player itself.
        listener.positionChanged = [this](qint64) { refreshControls(); };
        listener.durationChanged = [this](qint64) { refreshControls(); };
        listener.playingChanged = [this](bool) { refreshControls(); };
        // The listener goes in before the source, so no status reported while loading begins is
        // missed.
        m_player->setListener(std::move(listener));
        m_player->setSource(source);
    } else if (source.isValid()) {
        // The source was fine but the media module is absent, so nothing will ever load: the
        // message takes the spinner's place.
        m_spinner->hide();
        m_missing = new QLabel(viewer_texts::kVideoPlayerMissing.in(m_services.strings), this);
        m_missing->setObjectName(QStringLiteral("videoMissing"));
        m_missing->setAlignment(Qt::AlignCenter);
        m_missing->setWordWrap(true);
        setTextColor(m_missing, Qt::white);
    }
    // Hidden before the layout runs, so that layoutChrome() reserves no strip for the controls
    // until ready() shows them.
    m_controls->hide();
    layoutChrome();
}

FullScreenVideoViewer::~FullScreenVideoViewer() {
    // The player goes before the widgets its listener touches.
    m_player.reset();
}

QWidget *FullScreenVideoViewer::buildControls() {
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("videoControls"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 8, 0);
    m_play = iconButton("pause", bar);
    m_play->setObjectName(QStringLiteral("videoPlay"));
    connect(m_play, &QToolButton::clicked, this, [this] {
        if (!m_player) return;
        if (m_player->isPlaying()) m_player->pause();
        else m_player->play();
    });
    row->addWidget(m_play);
    m_seek = new QSlider(Qt::Horizontal, bar);
    m_seek->setObjectName(QStringLiteral("videoSeek"));
    // sliderMoved fires only while the user drags. The setValue() in refreshControls() does not
    // emit it, so playback progress never turns into a seek.
    connect(m_seek, &QSlider::sliderMoved, this, [this](int position) {
        if (m_player) m_player->setPosition(position);
    });
    row->addWidget(m_seek, 1);
    m_time = new QLabel(bar);
    setTextColor(m_time, Qt::white);
    row->addWidget(m_time);
    m_mute = iconButton("volume_up", bar);
    m_mute->setObjectName(QStringLiteral("videoMute"));
    connect(m_mute, &QToolButton::clicked, this, [this] {
        // The viewer keeps the mute state itself, and the icon is drawn from this flag rather than
        // from the player.
        m_muted = !m_muted;
        if (m_player) m_player->setMuted(m_muted);
        refreshControls();
    });
    row->addWidget(m_mute);
    m_speed = new QToolButton(bar);
    m_speed->setObjectName(QStringLiteral("videoSpeed"));
    m_speed->setAutoRaise(true);
    m_speed->setText(speedText(1.0));
    m_speed->setStyleSheet(QStringLiteral("QToolButton { color: white; }"));
    connect(m_speed, &QToolButton::clicked, this, &FullScreenVideoViewer::showSpeedMenu);
    row->addWidget(m_speed);
    m_fullScreen = iconButton("fullscreen", bar);
    m_fullScreen->setObjectName(QStringLiteral("videoFullScreen"));
    connect(m_fullScreen, &QToolButton::clicked, this, &FullScreenVideoViewer::toggleFullScreen);
    row->addWidget(m_fullScreen);
    return bar;
}

// Runs once, from the status listener, so m_player and m_video are set here. The layout follows
// the show() of the controls because their visibility decides the height of the picture.
void FullScreenVideoViewer::ready() {
    m_ready = true;
    m_spinner->hide();
    m_video->show();
    m_controls->show();
    layoutChrome();
    // It starts at once and does not loop.
    m_player->play();
    refreshControls();
}

void FullScreenVideoViewer::openSaveShareSheet() {
    // The sheet's task is not awaited. It gets a QPointer because the viewer may be closed while
    // the sheet's work is still going on.
    detach(showImageSaveShareSheet(m_cacheKey, QPointer<QWidget>(this), m_services), kTag);
}

// The label follows the chosen rate even when there is no player to apply it to.
void FullScreenVideoViewer::setSpeed(double rate) {
    if (m_player) m_player->setPlaybackRate(rate);
    m_speed->setText(speedText(rate));
}

void FullScreenVideoViewer::showSpeedMenu() {
    auto *menu = new QMenu(this);
    // popup() returns at once, so the menu has to delete itself when it closes; otherwise one
    // would pile up under the viewer for each opening.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (double rate : kSpeeds) {
        QAction *action = menu->addAction(speedText(rate));
        connect(action, &QAction::triggered, this, [this, rate] { setSpeed(rate); });
    }
    menu->popup(m_speed->mapToGlobal(QPoint(0, 0)));
}

void FullScreenVideoViewer::toggleFullScreen() {
    QWidget *top = window();
    // Only a surrounding window is switched. A viewer that is itself the top-level window is left
    // as it is.
    if (!top || top == this) return;
    if (top->isFullScreen()) top->showNormal();
    else top->showFullScreen();
    refreshControls();
}

void FullScreenVideoViewer::refreshControls() {
    if (!m_player) return;
    const bool playing = m_player->isPlaying();
    m_play->setIcon(MaterialIcons::icon(playing ? "pause" : "play_arrow", kIconSize, Qt::white));
    m_mute->setIcon(MaterialIcons::icon(m_muted ? "volume_off" : "volume_up", kIconSize, Qt::white));
    const bool full = window() && window() != this && window()->isFullScreen();
    m_fullScreen->setIcon(MaterialIcons::icon(full ? "fullscreen_exit" : "fullscreen", kIconSize, Qt::white));
    // The range must be set before the value, because a slider clamps its value to the current
    // range. Both are in milliseconds, as is the position sent back on a drag.
    m_seek->setRange(0, int(m_player->duration()));
    // During a drag the handle belongs to the user; moving it to the playback position would pull
    // it from under the pointer.
    if (!m_seek->isSliderDown()) m_seek->setValue(int(m_player->position()));
    m_time->setText(clock(m_player->position()) + QStringLiteral(" / ") + clock(m_player->duration()));
}

void FullScreenVideoViewer::layoutChrome() {
    // isVisibleTo() ignores whether the viewer itself is on screen, so the strip is counted
    // correctly even before the first show.
    const int controls = m_controls->isVisibleTo(this) ? kControlsHeight : 0;
    // The video draws on a window surface of its own, which covers every
    // widget laid over it: the buttons keep a strip of their own above it.
    const int buttons = kButtonInset + kButtonSize + kButtonInset;
    // At 800 by 600 the button strip is 8 + 48 + 8 = 64 high. The picture gets 600 - 56 - 64 = 480
    // with controls and 536 without; in a very low window it stops at 0 instead of going negative.
    const QRect picture(0, buttons, width(), std::max(0, height() - controls - buttons));
    if (m_video) m_video->setGeometry(picture);
    if (m_missing) m_missing->setGeometry(picture.adjusted(24, 0, -24, 0));
    m_controls->setGeometry(0, height() - kControlsHeight, width(), kControlsHeight);
    m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
    // At width 800 the close button starts at 744 and the save button directly left of it at 696.
    m_closeButton->move(width() - kButtonInset - kButtonSize, kButtonInset);
    m_saveButton->move(m_closeButton->x() - kButtonSize, kButtonInset);
    m_saveButton->raise();
    m_closeButton->raise();
}

void FullScreenVideoViewer::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    layoutChrome();
}

void FullScreenVideoViewer::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Space && m_play) {
        // Space goes through the button's click, so key and mouse share one handler, including its
        // check for a missing player.
        m_play->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

FullScreenVideoViewer *showFullScreenVideo(QString url, QString cacheKey, std::optional<QString> localPath,
                                           MediaViewerServices services) {
    if (!services.overlays) return nullptr;
    // The host is read out first because services is moved into the viewer on the next statement.
    OverlayHost *overlays = services.overlays;
    auto *viewer = new FullScreenVideoViewer(std::move(url), std::move(localPath), std::move(cacheKey),
                                             std::move(services));
    QPointer<Overlay> overlay = overlays->showFullWindow(viewer);
    // The closure holds a guarded pointer, so a close request after the overlay is gone does
    // nothing.
    viewer->onClose = [overlay] {
        if (overlay) overlay->dismiss();
    };
    // Without the focus, Space would not reach keyPressEvent().
    viewer->setFocus();
    return viewer;
}

} // namespace velorin
