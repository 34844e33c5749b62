// Placeholder bodies until the daily state lands.
#include "game/Game.h"

void CheckNewDay() {}
void CheckShopsClosed() {}
