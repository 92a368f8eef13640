#pragma once

namespace velorin {

class Overlay;
class Providers;
class VelorinApp;

// Asks whether the media of the synced chats should follow from the other
// device. Only its buttons close it: "Later" answers messages only, "Sync
// media" starts the media pull and opens the sync screen to follow it.
// `providers` and `root` outlive the dialog.
Overlay *showMediaSyncConfirmationDialog(Providers &providers, VelorinApp &root);

} // namespace velorin
