-- The battle field: a tiled ground, a camp fire, two camps of heroes acting on the server's turns.
local protocol = require("protocol")
local plan = require("battle_plan")

local M = {}
local KINDS = {[protocol.NORMAL] = NORMALATK, [protocol.SKILL] = SKILLATK,
               [protocol.ULTIMATE] = AOYIATK}

local function log(fmt, ...) print("demo: " .. string.format(fmt, ...)) end

-- `onHeroTapped(info)` hears taps on a living hero: info.name, info.camp, info.id.
function M.create(scene, onHeroTapped)
  local size = Director:getInstance():getWinSize()
  local factory = Battle:sharedBattle()
  local ground = factory:createLand("res/graphics/battle/ground.png", size.width, 512,
                                    size.width / 2, size.height * 0.45)
  scene:addChild(ground, -1)
  local fire = factory:createSwf("res/graphics/swf/battle_fire.swf")
  if fire then
    fire:setPosition(size.width / 2, size.height * 0.45)
    scene:addChild(fire, 1)
  end
  return {scene = scene, heroes = {}, known = {}, size = size,
          onHeroTapped = onHeroTapped or function() end}
end

-- A tap is a finger that comes down on the hero and goes up anywhere: heroes move.
local function listen(field, hero, info)
  hero:registerTouchHandler(function(phase, id, x, y)
    if phase == "began" then return hero:containsWorldPoint(x, y) end
    if phase == "ended" then field.onHeroTapped(info) end
  end)
end

local function start(field, msg)
  local known, why = protocol.heroesOf(msg)
  if not known then
    log("battle start ignored: %s", why)
    return
  end
  for _, hero in pairs(field.heroes) do hero:removeFromParentAndCleanup(true) end
  field.heroes, field.known = {}, known
  local w, h = field.size.width, field.size.height
  for id, info in pairs(known) do
    local hero = BattleHero:createHero(info.movie)
    if hero then
      local x, y = plan.homePosition(info.camp, info.pos, w, h)
      hero:setCamp(info.camp)
      hero:setBattlePos(info.pos, Point:new(x, y))
      hero:setPosition(x, y)
      hero:doStand()
      field.scene:addChild(hero, plan.zOrder(y, h))
      field.heroes[id] = hero
      listen(field, hero, info)
    end
  end
  log("battle %d started", msg.battle or 0)
end

local function turn(field, msg)
  local checked, why = protocol.checkTurn(msg, field.known)
  if not checked then
    log("turn ignored: %s", why)
    return
  end
  local attacker, target = field.heroes[msg.attacker], field.heroes[msg.target]
  if not attacker or not target then return end
  local x, y = plan.strikePoint(attacker:getCamp(), target:getPositionX(), target:getPositionY())
  local skill = msg.kind == protocol.SKILL and msg.skill or nil
  attacker:doAtk(Point:new(x, y), KINDS[msg.kind], skill)
  target:doBlood()
  if msg.dead then
    target:doDead()
    field.heroes[msg.target] = nil
    field.known[msg.target] = nil
  end
  log("turn %d: %d hits %d (kind %d, hp %d)", msg.turn or 0, msg.attacker, msg.target, msg.kind,
      msg.hp)
end

local function finish(field, msg)
  local boom = Battle:sharedBattle():createOnceAni("res/graphics/swf/boom.swf")
  if boom then
    boom:setPosition(field.size.width / 2, field.size.height / 2)
    boom:registerScriptHandler(function(event)
      if event == "battle" then log("victory effect done") end
    end)
    field.scene:addChild(boom, 50)
  end
  log("battle %s won by camp %s", tostring(msg.battle), tostring(msg.winner))
end

function M.handle(field, protoId, body)
  local msg, why = protocol.decode(body)
  if not msg then
    log("packet %d ignored: %s", protoId, why)
    return
  end
  if protoId == protocol.BATTLE_START then start(field, msg)
  elseif protoId == protocol.BATTLE_TURN then turn(field, msg)
  elseif protoId == protocol.BATTLE_END then finish(field, msg) end
end

return M
