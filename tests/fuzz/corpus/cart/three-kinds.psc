<?xml version="1.0" encoding="UTF-8"?>
<cart>
  <item saveinalbum="-1" id="prints.10x15">
    <photo_def client_h_center="50" client_v_center="35" client_h_size="100" client_v_size="70" pos_align="9">
      <file filename="a.jpg" original_filename="/home/u/Bilder/a.jpg" width="16" height="12"/>
    </photo_def>
    <lines>
      <line productid="prints.10x15" quantity="2"/>
      <line productid="prints.13x18" quantity="1"/>
    </lines>
  </item>
  <item saveinalbum="0" id="products.mug" client_h_center="100" client_v_center="47.5" client_h_size="200" client_v_size="95" version="1.1">
    <print_def client_h_center="100" client_v_center="47.5" client_h_size="200" client_v_size="95" tag="1">
      <picture_def client_h_center="100" client_v_center="47.5" client_h_size="190" client_v_size="85">
        <photo_def client_h_center="95" client_v_center="42.5" client_h_size="190" client_v_size="85" pos_align="9">
          <file filename="b.jpg" original_filename="/home/u/Bilder/b.jpg" width="16" height="12"/>
        </photo_def>
      </picture_def>
      <label_def client_h_center="100" client_v_center="90" client_h_size="100" client_v_size="10">
        <font name="Arial" size="12" alignment="1"/>
        <text><paragraph value="Hallo"/></text>
      </label_def>
    </print_def>
    <lines>
      <line productid="products.mug" quantity="3"/>
    </lines>
  </item>
  <item saveinalbum="0" id="books.a4" filename="/home/u/Urlaub.pbf" pagecount="24">
    <lines>
      <line productid="books.a4.softcover" quantity="1"/>
    </lines>
  </item>
  <misc>
    <indexprint>1</indexprint>
  </misc>
</cart>
