// Centred zoom: shows the middle 1/u_scaleFac of the picture over the whole target.
precision highp float;
varying vec2 v_texCoord;
uniform sampler2D s_texture;
uniform float u_scaleFac;

void main()
{
    vec2 p = vec2(0.5 - 0.5 / u_scaleFac) + v_texCoord / u_scaleFac;
    gl_FragColor = texture2D(s_texture, p);
}
