// The shops on the square that are closed: keys E to I each show their sign.
#include "game/Game.h"
#include "game/Buildings.h"

// Shows the sign for one closed shop and waits for a key, with the shop's letter serving as the
// row number in a table of texts.
void ShowClosedShop(uint8_t key) {
    // Rows follow keys E to I; a null second entry marks a one-line sign.
    static const char* const Texts[5][2] = {
        {"`2Closed by BATF for weapons violations.", nullptr},
        {"`2A sign on the door says \"CLOSED UNTIL FURTHER NOTICE\"", "\"by health department\"."},
        {"`2The old woman is out gathering herbs in the forest right now.", nullptr},
        {"`2The Alchemist is on a business trip to a nearby village to purchase",
         "some new glassware."},
        {"`2Sorry but were closed for the next few days, all of our children went",
         "for a walk in the forest and never came back."},
    };
    key = (uint8_t)UpperChar((char)key);
    // Keeps the index within the five rows: G gives row 2.
    if (key < 'E' || key > 'I') return;
    EmptyLines(1);
    for (const char* line : Texts[key - 'E'])
        if (line) WriteLineColored(line);
    MorePause();
}
