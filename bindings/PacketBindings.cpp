// Script classes Packet and PacketManager.
#include "bindings/BindingTypes.h"
#include "sources/Packet.h"
#include "sources/PacketManager.h"

using engine::script::classFunction;
using engine::script::Function;
using engine::script::HandlerFunction;
using engine::script::method;
using engine::script::Owned;

namespace bindings {
namespace {

// Packets made here start with one reference and stay out of the pool: the script's value owns
// it, and the collector frees the packet once the script drops it.
Owned<Packet> createPacket(int uid, int protoId, int map, SizedText body, int bodyLen) {
  return {Packet::create(uid, protoId, map, body.text, body.clamp(bodyLen))};
}

void managerInit(PacketManager* self) { self->init(); }
void insertPacket(PacketManager* self, SizedText data, int len) {
  // The manager copies len bytes: never more than the script's string holds.
  int count = data.text ? data.clamp(len) : 0;
  self->insertPacket(data.text ? data.text : "", count);
}
void closeSocket(PacketManager* self) { self->closeSocket(); }
// The queue's reference goes with the packet to the script's value, like a made one.
Owned<Packet> popPacket(PacketManager* self) { return {self->popPacket()}; }
void regDisconn(PacketManager* self, HandlerFunction h) { self->regDisconn(h.id); }
void regDidconn(PacketManager* self, HandlerFunction h) { self->regDidconn(h.id); }
void regFailConn(PacketManager* self, HandlerFunction h) { self->regFailConn(h.id); }
void sendData(PacketManager* self, int uid, int protoId, int map, SizedText body, int bodyLen) {
  self->sendData(uid, protoId, map, body.text, body.clamp(bodyLen));
}

const Function kPacket[] = {
    {"create", classFunction<Packet, &createPacket>},
    {"getPktLen", method<&Packet::getPktLen>},
    {"getUid", method<&Packet::getUid>},
    {"getProtoId", method<&Packet::getProtoId>},
    {"getRouterId", method<&Packet::getRouterId>},
    {"getConnId", method<&Packet::getConnId>},
    {"getMap", method<&Packet::getMap>},
    {"getMsgData", method<&Packet::getMsgData>},
    {"getPktData", method<&Packet::getPktData>},
    {"getMsgLen", method<&Packet::getMsgLen>},
    {"getLuaTableData", method<&Packet::getLuaTableData>},
};

const Function kPacketManager[] = {
    {"sharedManager", classFunction<PacketManager, &PacketManager::sharedManager>},
    {"init", method<&managerInit>},
    {"redirect", method<&PacketManager::redirect>},
    {"insertPacket", method<&insertPacket>},
    {"closeSocket", method<&closeSocket>},
    {"popPacket", method<&popPacket>},
    {"isEmpty", method<&PacketManager::isEmpty>},
    {"isConnected", method<&PacketManager::isConnected>},
    {"setConned", method<&PacketManager::setConned>},
    {"regDisconn", method<&regDisconn>},
    {"regDidconn", method<&regDidconn>},
    {"regFailConn", method<&regFailConn>},
    {"sendData", method<&sendData>},
};

}  // namespace

void definePacket(lua_State* L) { engine::script::defineClass<Packet>(L, "Packet", "", kPacket); }

void definePacketManager(lua_State* L) {
  engine::script::defineClass<PacketManager>(L, "PacketManager", "Ref", kPacketManager);
}

}  // namespace bindings
