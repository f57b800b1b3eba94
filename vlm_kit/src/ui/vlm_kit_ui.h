#pragma once

// Registers the foundation library's QML module "VlmKit" (its controls and
// the C++ types screens use: the form model, the translation lookup "VlmTr",
// futures, the drawer's view model) and loads the icon font. Call once
// before the first QML engine loads a screen.
void vlmKitInitialise();

// The first half of vlmKitInitialise: the QML types without the icon font,
// so that screens can start loading while the font is read. Call
// vlmKitInitialise before the first screen is built.
void vlmKitRegisterTypes();
