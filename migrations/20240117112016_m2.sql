CREATE TABLE instructions_tags (
    id TEXT NOT NULL PRIMARY KEY,
    name TEXT NOT NULL,
    is_deleted BOOLEAN NOT NULL DEFAULT false
);

CREATE TABLE instructions__instructions_tags (
    id TEXT NOT NULL PRIMARY KEY,
    instruction_id TEXT NOT NULL REFERENCES instructions (id) ON UPDATE NO ACTION ON DELETE CASCADE,
    instruction_tag_id TEXT NOT NULL REFERENCES instructions_tags (id) ON UPDATE NO ACTION ON DELETE RESTRICT
);
