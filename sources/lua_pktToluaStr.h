// The global script function pktToluaStr(packet): a packet's body as one string, zero bytes
// included.
#pragma once

struct lua_State;

// Returns one string: the pktLen - 12 body bytes from offset 12 (never past the bytes the
// packet holds), the empty string when pktLen is 12 or less. An argument that is not a Packet
// raises a script error.
int pktToluaStr(lua_State* L);

// Makes pktToluaStr a global of the state.
void registerPktToluaStr(lua_State* L);
