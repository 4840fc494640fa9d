-- The heads-up display: a board with a status line and the tapped hero's name, an avatar fetched
-- from the resource server and an icon sheet downloaded into the cache. Tapping the board calls
-- the function given to onBoardTapped.
local M = {}
local status, info
local boardTapped = function() end

local function log(fmt, ...) print("demo: " .. string.format(fmt, ...)) end

function M.create(scene)
  local size = Director:getInstance():getWinSize()
  SpriteFrameCache:getInstance():addSpriteFramesWithFile("res/graphics/commonAssets/hud_bgborder.plist")
  local border = Sprite:createWithSpriteFrameName("hud_bgborder.png")
  if border then
    border:setPosition(size.width / 2, size.height - 110)
    scene:addChild(border, 100)
    -- A tap is a finger that comes down and goes up on the board.
    border:registerTouchHandler(function(phase, id, x, y)
      if phase == "began" then return border:containsWorldPoint(x, y) end
      if phase == "ended" and border:containsWorldPoint(x, y) then boardTapped() end
    end)
  end
  status = Label:create("starting", "Helvetica-Bold", 28)
  status:setPosition(size.width / 2, size.height - 60)
  scene:addChild(status, 101)
  info = Label:create("", "Helvetica-Bold", 24)
  info:setColor(Color3B:new(96, 56, 24))  -- dark ink on the light board
  info:setPosition(size.width / 2, size.height - 170)
  scene:addChild(info, 101)

  -- Shows the placeholder until the portrait has arrived (and is cached for the next run).
  local avatar, name = CCRemoteSprite:create("avatar/hero_avatar.png", "hud_bgborder.png")
  if avatar then
    avatar:setPosition(90, size.height - 110)
    scene:addChild(avatar, 102)
    log("remote sprite %s requested", name)
    -- The placeholder goes once the image is there (at once when it is cached).
    local scheduler = Director:getInstance():getScheduler()
    local watch
    watch = scheduler:scheduleScriptFunc(function()
      if avatar:getChildrenCount() == 0 and avatar:getContentSize().width > 0 then
        scheduler:unscheduleScriptEntry(watch)
        log("remote sprite shown (%dx%d)", avatar:getContentSize().width,
            avatar:getContentSize().height)
        avatar:release()
      end
    end, 0.2, false)
    avatar:retain()  -- watched past its first frame, whatever the scene does with it
  end
  CCRemotePlist:create("remote/icons.plist")
end

function M.onBoardTapped(f) boardTapped = f end

function M.showHero(name, camp)
  if info then info:setString(string.format("%s - camp %d", name, camp)) end
  log("hero tapped: %s (camp %d)", name, camp)
end

function M.setStatus(text)
  if status then status:setString(text) end
  log("status: %s", text)
end

return M
