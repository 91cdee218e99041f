#include "payload/image.h"

#include <cstring>

// Empty until hfxgen signs the image in place; its own section lets hfxgen
// find it in the file.
__attribute__((section(HFX_SIGNATURE_SECTION), used,
               retain)) extern const signature_slot g_signature_slot = {
    {'h', 'f', 'x', 'i', 'n', 's', 't', 'a', 'l', 'l', 'e', 'r', '-', 's', 'i', 'g'},
    HFX_SIGNATURE_LAYOUT,
    0,
    0,
    0,
    {},
    {},
};

signature_slot read_signature_slot(void)
{
    // The compiler knows the slot's initial value; the image may hold
    // another one, written after the link.
    const signature_slot *slot = &g_signature_slot;
    __asm__ volatile("" : "+r"(slot));
    signature_slot copy;
    memcpy(&copy, slot, sizeof copy);
    return copy;
}
