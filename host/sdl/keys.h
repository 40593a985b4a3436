// Host keys to the Windows virtual-key codes that key_down is indexed by.
#pragma once
#include <SDL2/SDL_scancode.h>

// The virtual-key code of the key at this position of a US keyboard, 0 for keys that have
// none. Positions, not the symbols of the active layout: the console's keyboard is a matrix.
int vk_from_scancode(SDL_Scancode code);
