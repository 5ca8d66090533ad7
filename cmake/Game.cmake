# The one executable that this build plays. Both the recompiled module and the digest that the
# launcher and the runner insist on are made from it.

set(BRASSVALE_GAME_DOL "" CACHE FILEPATH "The game's main.dol; without one, the demo's")

add_custom_target(game_dol)
if(BRASSVALE_GAME_DOL)
  set(GAME_DOL ${BRASSVALE_GAME_DOL})
else()
  set(GAME_DOL ${GUEST_OUTPUT_DIR}/demo.dol)
  add_dependencies(game_dol guest_demo)
endif()
