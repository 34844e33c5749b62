// Program start: the lower layers' start-up steps, then the game.
#include "game/Game.h"
#include "serial/Uart.h"
#include "serial/Port.h"
#include "doorkit/Environment.h"
#include "pc/Dos.h"
#include "pc/Program.h"

void ProgramStart() {
    UartInit();
    PortLayerInit();
    EnvironmentInit();
    RunGame();
    DosHalt(0);
}
