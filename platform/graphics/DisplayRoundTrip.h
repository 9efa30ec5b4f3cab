#pragma once

// Waits until the display server has handled every request the program sent
// it so far, and its answers to them have been taken in (on Wayland: a round
// trip on the toolkit's own connection). Elsewhere it returns at once.
void DisplayRoundTrip();
