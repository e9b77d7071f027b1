-- The bank as first released (version 0): nineteen tables. Later changes are upgrade steps in
-- src/core/SchemaVersion.cpp, which a fresh bank runs right after this script.
-- Keys are 32-digit hexadecimal texts; the database declares no foreign keys.
-- "analyse" is a reserved word of PostgreSQL: statements name that column in double quotes on both engines.

create table kx_catalog (
  id varchar(50) collate "C" not null primary key,
  pid varchar(50) collate "C",
  caption varchar(50) collate "C",
  bh varchar(50) collate "C",
  ilevel varchar(50) collate "C",
  isselect varchar(50) collate "C"
);
create table kx_questionkind (
  id varchar(50) collate "C" not null primary key,
  name varchar(50) collate "C",
  kind varchar(50) collate "C",
  sort varchar(50) collate "C"
);
create table kx_question (
  gid varchar(50) collate "C" not null primary key,
  catalogid varchar(50) collate "C",
  kind varchar(50) collate "C",
  qlevel varchar(50) collate "C",
  writer varchar(50) collate "C",
  memo varchar(200) collate "C",
  question bytea,
  title varchar(50) collate "C",
  questionsm text collate "C",
  questionkeyword text collate "C",
  adx varchar(50) collate "C",
  adxt varchar(50) collate "C",
  apd varchar(50) collate "C",
  awbjq varchar(500) collate "C",
  awb bytea,
  answerkeyword text collate "C",
  "analyse" bytea,
  count1 smallint default 0,
  lrsj timestamp(0),
  lrr varchar(50) collate "C",
  uptime timestamp(0),
  sta varchar(50) collate "C",
  approvenum varchar(50) collate "C",
  iscompare smallint,
  importer varchar(50) collate "C",
  importid varchar(50) collate "C"
);
create table kx_approve (
  id varchar(50) collate "C" not null primary key,
  gid varchar(50) collate "C",
  approveid varchar(50) collate "C",
  kind integer,
  lrsj timestamp(0) default localtimestamp(0)
);
create table kx_qcm (
  gid varchar(50) collate "C" not null primary key,
  gida varchar(50) collate "C",
  gidb varchar(50) collate "C",
  xsd integer,
  lrsj timestamp(0)
);
create table kx_exammain (
  gid varchar(50) collate "C" not null primary key,
  title varchar(50) collate "C",
  lrr varchar(50) collate "C",
  lrsj timestamp(0),
  genkind integer,
  a1 bytea,
  a2 bytea
);
create table kx_examquestion (
  gid varchar(50) collate "C" not null primary key,
  examid varchar(50) collate "C",
  questionid varchar(50) collate "C",
  sort1 integer
);
create table kx_examscore (
  gid varchar(50) collate "C" not null primary key,
  exid varchar(50) collate "C",
  kind varchar(50) collate "C",
  qlevel integer,
  fz integer,
  sl integer,
  sort1 integer
);
create table kx_testset (
  gid varchar(50) collate "C" not null primary key,
  tname varchar(50) collate "C",
  tksfs integer,
  tbegintime timestamp(0),
  tendtime timestamp(0),
  tkssc integer,
  tkind varchar(50) collate "C",
  isfinish integer,
  lrr varchar(50) collate "C",
  lrsj timestamp(0)
);
create table kx_testexam (
  gid varchar(50) collate "C" not null primary key,
  testid varchar(50) collate "C",
  examid varchar(50) collate "C"
);
create table kx_testpj (
  gid varchar(50) collate "C" not null primary key,
  testid varchar(50) collate "C",
  userid varchar(50) collate "C"
);
create table kx_testxs (
  gid varchar(50) collate "C" not null primary key,
  testid varchar(50) collate "C",
  loginname varchar(50) collate "C",
  truename varchar(50) collate "C",
  pwd varchar(50) collate "C",
  examid varchar(50) collate "C",
  kssj timestamp(0),
  jssj timestamp(0),
  isfinish smallint default 1,
  ispj smallint default 1,
  pjr varchar(50) collate "C" default '',
  score1 numeric(18,2),
  memoa varchar(500) collate "C"
);
create table kx_question_his (
  gid varchar(50) collate "C" not null primary key,
  qgid varchar(50) collate "C",
  catalogid varchar(50) collate "C",
  kind varchar(50) collate "C",
  qlevel varchar(50) collate "C",
  title varchar(50) collate "C",
  memo varchar(200) collate "C",
  question bytea,
  "analyse" bytea,
  adx varchar(50) collate "C",
  adxt varchar(50) collate "C",
  apd varchar(50) collate "C",
  awbjq varchar(500) collate "C",
  awb bytea,
  hisadx varchar(50) collate "C",
  hisadxt varchar(50) collate "C",
  hisapd varchar(50) collate "C",
  hisawbjq varchar(500) collate "C",
  hisawb bytea,
  isright varchar(50) collate "C",
  score1 numeric(18,2),
  score2 numeric(18,2),
  lrsj timestamp(0),
  lrr varchar(50) collate "C",
  testxsid varchar(50) collate "C",
  examid varchar(50) collate "C",
  testid varchar(50) collate "C",
  sort1 integer,
  awbsum text collate "C",
  hisawbsum text collate "C"
);
create table kx_user (
  id varchar(50) collate "C" not null primary key,
  name varchar(50) collate "C",
  truename varchar(50) collate "C",
  pwd varchar(200) collate "C",
  roleid varchar(50) collate "C",
  approvenum integer,
  isalldata integer,
  attr varchar(50) collate "C"
);
create table kx_role (
  id varchar(50) collate "C" not null primary key,
  rolename varchar(50) collate "C"
);
create table kx_rolemenu (
  id varchar(50) collate "C" not null primary key,
  roleid varchar(50) collate "C",
  controlname varchar(50) collate "C"
);
create table kx_userdataright (
  id varchar(50) collate "C" not null primary key,
  fid varchar(50) collate "C",
  did varchar(50) collate "C"
);
create table kx_teacher (
  id varchar(50) collate "C" not null primary key,
  teachername varchar(50) collate "C",
  phonenumber varchar(50) collate "C",
  memo text collate "C"
);
create table kx_sysset (
  ename varchar(50) collate "C" not null primary key,
  name varchar(50) collate "C",
  value1 varchar(50) collate "C",
  memo text collate "C",
  isvisible integer
);

create index ix_catalog_bh on kx_catalog(bh);
create index ix_catalog_pid on kx_catalog(pid);
create index ix_question_sta on kx_question(sta);
create index ix_question_kind on kx_question(kind);
create index ix_question_qlevel on kx_question(qlevel);
create index ix_question_catalogid on kx_question(catalogid);
create index ix_question_lrr on kx_question(lrr);
create index ix_question_count1 on kx_question(count1);
create index ix_question_lrsj on kx_question(lrsj, gid);
create index ix_question_title on kx_question(title);
create index ix_question_iscompare on kx_question(iscompare);
create index ix_approve_gid on kx_approve(gid);
create index ix_qcm_gida on kx_qcm(gida);
create index ix_qcm_gidb on kx_qcm(gidb);
create index ix_examquestion_examid on kx_examquestion(examid);
create index ix_examscore_exid on kx_examscore(exid);
create index ix_testexam_testid on kx_testexam(testid);
create index ix_testpj_testid on kx_testpj(testid);
create index ix_testxs_testid on kx_testxs(testid);
create index ix_testxs_loginname on kx_testxs(loginname);
create index ix_question_his_testxsid on kx_question_his(testxsid);
create index ix_question_his_lrr on kx_question_his(lrr);
create index ix_question_his_qgid on kx_question_his(qgid);
create index ix_user_name on kx_user(name);
create index ix_rolemenu_roleid on kx_rolemenu(roleid);
create index ix_userdataright_fid on kx_userdataright(fid);
