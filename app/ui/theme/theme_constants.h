#pragma once

#include <QColor>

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

// Good news and warnings: a finished sync, an online contact, the media question.
inline constexpr QRgb kSuccessColor = 0xFF4CAF50;
inline constexpr QRgb kWarningColor = 0xFFFF9800;

} // namespace velorin
