#pragma once

#include <QColor>
#include <QString>

namespace velorin {

// The colours and shapes that screens share; widgets take them from here,
// never as literals of their own.
inline constexpr QRgb kPrimaryColor = 0xFF0D47A1;
inline constexpr QRgb kErrorColor = 0xFFF44336;
// A read mark: two checks in light blue.
inline constexpr QRgb kReadMarkColor = 0xFF4FC3F7;

// Dialogs and bottom sheets lie over a black scrim of this opacity.
inline constexpr double kScrimOpacity = 0.54;
inline constexpr QRgb kDialogBackground = 0xFF121212;
inline constexpr int kDialogRadius = 28;
inline constexpr int kDialogMargin = 40;
inline constexpr int kDialogMaxWidth = 560;
// The surface that rises over the dialogs' darker one: sheets, the drawer,
// the question before signing out.
inline constexpr QRgb kRaisedSurface = 0xFF1C1C1E;
inline constexpr QRgb kSheetBackground = kRaisedSurface;
// Only the top corners of a sheet are rounded.
inline constexpr int kSheetRadius = 20;
inline constexpr int kSheetMaxWidth = 640;
inline constexpr QRgb kDrawerBackground = kRaisedSurface;
// A panel or an unchosen tile on a raised surface.
inline constexpr QRgb kPanelFill = 0xFF2C2C2E;
// A drawer whose opener names no width.
inline constexpr int kDrawerWidth = 304;
// A floating snackbar: the light inverse surface of the dark theme, its
// action in the primary blue that reads on it.
inline constexpr QRgb kSnackbarBackground = 0xFFE3E2E6;
inline constexpr QRgb kSnackbarText = 0xFF2F3033;
inline constexpr QRgb kSnackbarAction = kPrimaryColor;
inline constexpr int kSnackbarRadius = 4;
inline constexpr int kSnackbarMargin = 16;
inline constexpr int kSnackbarMaxWidth = 560;

// The wide layout: the empty chat pane and the line beside the chat list.
inline constexpr QRgb kNearBlack = 0xFF0A0A0A;
inline constexpr double kDividerOpacity = 0.08;

// Shades of white and black over the dark backgrounds of the main shell.
inline constexpr QRgb kMutedText = 0xB3FFFFFF;
inline constexpr QRgb kNoteText = 0x99FFFFFF;
inline constexpr QRgb kHintText = 0x66FFFFFF;
inline constexpr QRgb kDimIcon = 0x61FFFFFF;
inline constexpr QRgb kFaintIcon = 0x26FFFFFF;
// A row or button under the pointer.
inline constexpr QRgb kHoverFill = 0x14FFFFFF;
// The thin line between the parts of a sheet, a drawer or a panel.
inline constexpr QRgb kDividerLine = 0x1FFFFFFF;
// Text and marks that step back: cancel actions, notes, an offline contact,
// a category without a colour.
inline constexpr QRgb kMidGrey = 0xFF9E9E9E;
// The disc behind a person's symbol where there is no photo.
inline constexpr QRgb kAvatarDisc = 0xFF424242;
// Secondary actions and marks beside the primary blue: unblock, unmute, a
// category line, the border of the chosen chat.
inline constexpr QRgb kLightBlue = 0xFF64B5F6;
// What destroys or asks for attention: delete actions, the unread dot.
inline constexpr QRgb kAlertRed = 0xFFE53935;
// Between the moving network and the list, and under the search line.
inline constexpr QRgb kBackdropVeil = 0x4D000000;
inline constexpr QRgb kFieldFill = 0x66000000;

// A colour as a style sheet writes it, its opacity included.
inline QString cssColor(QRgb rgba) {
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(qRed(rgba)).arg(qGreen(rgba)).arg(qBlue(rgba)).arg(qAlpha(rgba));
}

// `color` at `opacity` (0 to 1), whatever opacity it had.
inline QColor withAlpha(QColor color, double opacity) {
    color.setAlphaF(float(opacity));
    return color;
}

// Good news and warnings: a finished sync, an online contact, the edit
// action, the media question.
inline constexpr QRgb kSuccessColor = 0xFF4CAF50;
inline constexpr QRgb kWarningColor = 0xFFFF9800;

} // namespace velorin
