-- A battle-like screen for the steady-frame bench, written as the game's screens are: over a
-- colour layer, sprites with repeating moves, fades, sequences with callbacks and a frame
-- animation, labels set only when their value changes, a layer taking touches, a per-frame node
-- handler, a scheduled function popping the game server's packets, a notification observer, a
-- portrait from the device's cache and background music.
-- Globals from the bench: BENCH_TILE (an image file), BENCH_MUSIC (a sound file), BENCH_PORT
-- (the game server's port).
local director = Director:getInstance()
local scheduler = director:getScheduler()
local center = NotificationCenter:getInstance()
local manager = PacketManager:sharedManager()
local size = director:getWinSize()
local scene = director:getRunningScene()

-- What the bench reads back.
bench = {packets = 0, callbacks = 0, touches = 0, updates = 0, observed = 0, labelSets = 0,
         musicPlaying = 0}

scene:addChild(ColorLayer:create(Color4B:new(30, 40, 60, 255)), -10)
local field = Layer:create()
scene:addChild(field)
for i = 0, 59 do
  local sprite = Sprite:create(BENCH_TILE)
  sprite:setPosition(40 + (i % 10) * 60, 200 + math.floor(i / 10) * 90)
  field:addChild(sprite, i % 3)
  local kind = i % 3
  if kind == 0 then
    sprite:runAction(RepeatForever:create(Sequence:create({MoveBy:create(0.5, Point:new(30, 0)),
                                                           MoveBy:create(0.5, Point:new(-30, 0))})))
  elseif kind == 1 then
    sprite:runAction(RepeatForever:create(Sequence:create({FadeTo:create(0.4, 90),
                                                           FadeTo:create(0.4, 255)})))
  else
    sprite:runAction(RepeatForever:create(Sequence:create({DelayTime:create(0.25),
      CallFunc:create(function() bench.callbacks = bench.callbacks + 1 end)})))
  end
end

-- A walk cycle of four frames cut from the tile's texture.
local walker = Sprite:create(BENCH_TILE)
local texture = walker:getTexture()
local frames = {}
for i = 0, 3 do frames[#frames + 1] = SpriteFrame:create(texture, Rect:new(i * 12, 0, 12, 48)) end
walker:setPosition(size.width / 2, 140)
field:addChild(walker, 5)
walker:runAction(RepeatForever:create(Animate:create(Animation:createWithSpriteFrames(frames, 0.1))))

-- A label whose text is set only when the value it shows changes.
local function watchedLabel(text, y)
  local label = Label:create(text, "Helvetica", 24)
  label:setPosition(size.width / 2, y)
  scene:addChild(label, 10)
  local shown = text
  return function(value)
    if value ~= shown then
      shown = value
      label:setString(value)
      bench.labelSets = bench.labelSets + 1
    end
  end
end
local showState = watchedLabel("offline", size.height - 40)
local showFingers = watchedLabel("no finger", size.height - 80)
local showLast = watchedLabel("", size.height - 120)
Label:create("Steady frame", "Helvetica-Bold", 30):setPosition(size.width / 2, 60)

-- The portrait is in the device's cache already: no download.
local portrait = CCRemoteSprite:create("bench/portrait.png", "")
if portrait then
  portrait:setPosition(80, size.height - 80)
  scene:addChild(portrait, 11)
end

-- Background music, looping.
local audio = MusicAndEffects:getInstance()
audio:playBackgroundMusic(BENCH_MUSIC, true)

-- A touch layer over the field: it keeps the finger that comes down on it.
local held = 0
field:registerTouchHandler(function(phase, id, x, y)
  bench.touches = bench.touches + 1
  if phase == "began" then
    held = held + 1
    return true
  end
  if phase == "ended" or phase == "cancelled" then held = held - 1 end
end)

-- A node handler every frame, as a HUD that follows the field does.
local hud = Node:create()
scene:addChild(hud, 12)
hud:scheduleUpdateWithPriorityLua(function(dt)
  bench.updates = bench.updates + 1
  hud:setPositionX(field:getPositionX())
end, 0)

center:registerScriptObserver(hud, function() bench.observed = bench.observed + 1 end, "BATTLE_HUD_REFRESH")

manager:regDidconn(function() manager:setConned(true) end)
manager:regDisconn(function() manager:setConned(false) end)
manager:regFailConn(function() manager:setConned(false) end)
manager:redirect("127.0.0.1", tonumber(BENCH_PORT))

-- Every frame: take what arrived, keep the labels current, tell the observers.
scheduler:scheduleScriptFunc(function(dt)
  local last
  while not manager:isEmpty() do
    local packet = manager:popPacket()
    if not packet then break end
    bench.packets = bench.packets + 1
    last = packet:getProtoId()
  end
  showState(manager:isConnected() and "online" or "offline")
  showFingers(held > 0 and "finger down" or "no finger")
  if last then showLast(last >= 1000 and "battle" or "other") end
  if Director:getInstance():getRunningScene() == scene then
    center:postNotification("BATTLE_HUD_REFRESH")
  end
  bench.musicPlaying = audio:isBackgroundMusicPlaying() and 1 or 0
end, 0, false)
