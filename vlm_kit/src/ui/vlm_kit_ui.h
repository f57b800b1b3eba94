#pragma once

// Registers the foundation library's QML module "VlmKit" (its controls and
// the C++ types screens use: the form model, the translation lookup "VlmTr",
// futures, the drawer's view model) and loads the icon font. Call once
// before the first QML engine loads a screen.
void vlmKitInitialise();
