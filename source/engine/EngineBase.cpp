// Anchors the engine-base library while its parts are added.
