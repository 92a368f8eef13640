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
inline constexpr QRgb kSheetBackground = 0xFF1C1C1E;
// Only the top corners of a sheet are rounded.
inline constexpr int kSheetRadius = 20;
inline constexpr int kSheetMaxWidth = 640;
inline constexpr QRgb kDrawerBackground = 0xFF1C1C1E;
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
inline constexpr QRgb kOfflineGrey = 0xFF9E9E9E;
// Between the moving network and the list, and under the search line.
inline constexpr QRgb kBackdropVeil = 0x4D000000;
inline constexpr QRgb kFieldFill = 0x66000000;

// A colour as a style sheet writes it, its opacity included.
inline QString cssColor(QRgb rgba) {
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(qRed(rgba)).arg(qGreen(rgba)).arg(qBlue(rgba)).arg(qAlpha(rgba));
}

// Good news and warnings: a finished sync, an online contact, the media question.
inline constexpr QRgb kSuccessColor = 0xFF4CAF50;
inline constexpr QRgb kWarningColor = 0xFFFF9800;

} // namespace velorin
