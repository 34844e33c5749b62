// Program start: the kit's start-up step (it starts the layers under it), then
// the game.
#include "game/Game.h"
#include "doorkit/Door.h"
#include "pc/Dos.h"
#include "pc/Program.h"

void ProgramStart() {
    DoorKitInit();
    RunGame();
    DosHalt(0);
}
