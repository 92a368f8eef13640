#pragma once

namespace velorin {

class Providers;
class VelorinApp;

// What the main screen's add button offers: add a contact, create a group,
// manage the categories.
class AddContactFlow {
public:
    // Opens the menu of the three actions over `root`.
    static void showAddOptions(Providers &providers, VelorinApp &root);
};

} // namespace velorin
