#pragma once

namespace velorin {

// The layout of the on-screen keyboard, in this order.
enum class CustomKeyboardLanguage { czech, english };

} // namespace velorin
